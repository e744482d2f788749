/*
 * Builds random but truthfully scored uploads and the dataset they are scored against.
 * WriteDataset must come first, since the verifier it loads is what a workload uses to score;
 * RandomUpload then draws tiles and records, and TableOf turns them into a full table.
 */
#include "tests/reliability/upload_workload.h"

#include <set>
#include <stdexcept>

#include "tests/support/fixture_dataset.h"

namespace tb::reliability {

UploadWorkload::UploadWorkload(std::shared_ptr<const server::ScoreVerifier> verifier,
                               uint32_t lastTile)
    : verifier_(std::move(verifier)), lastTile_(lastTile) {}

TileRecord UploadWorkload::RandomRecord(uint32_t tile, std::mt19937& rng) const {
  TileRecord r;
  r.setLayerCountIndex(unsigned(rng() % 4));
  for (auto& m : r.masks) m.value = uint8_t(rng() % kMaskCount);
  for (auto& rank : r.ranks) rank = uint16_t(rng() % kCandidateCount);
  // Scored last, because the score depends on the fields filled above.
  r.score = verifier_->Score(tile, r);
  return r;
}

std::vector<TileUpload> UploadWorkload::RandomUpload(size_t count, std::mt19937& rng) const {
  std::set<uint32_t> tiles;
  // The second condition ends the loop when the tiles run out: count 10 with lastTile 3 gives 4
  // records.
  while (tiles.size() < count && tiles.size() <= lastTile_)
    tiles.insert(uint32_t(rng() % (lastTile_ + 1)));
  std::vector<TileUpload> out;
  for (uint32_t t : tiles) out.push_back({t, RandomRecord(t, rng)});
  return out;
}

RecordTable UploadWorkload::TableOf(const std::vector<TileUpload>& records) {
  RecordTable table;
  // Tiles without a record stay empty; for a repeated tile the last record wins.
  FillEmpty(table);
  for (const auto& u : records) table[u.tile] = u.record;
  return table;
}

std::shared_ptr<const server::ScoreVerifier> WriteDataset(const std::filesystem::path& dir,
                                                          uint32_t lastTarget) {
  testing::FixtureOptions o;
  o.lastTarget = lastTarget;
  testing::WriteFixtureDataset(dir, o);
  auto loaded = server::ScoreVerifier::Load(dir);
  if (!loaded) throw std::runtime_error(to_string(loaded.failure()));
  return std::move(loaded).value();
}

}  // namespace tb::reliability
