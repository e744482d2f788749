// Record tables from disk or the network, any length: decoding, the merge
// of a downloaded table into a local one, and the indices a record leads
// the views to (ranks, masks, layer order, ranking entries).
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>

#include "data/nearest_table.h"
#include "data/record_table.h"
#include "imaging/tile_composite.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

namespace {

const tb::NearestTable& Ranking() {
  static const tb::NearestTable* table = [] {
    auto* t = new tb::NearestTable(tb::NearestTable::Uninitialized{});
    auto entries = t->entries();
    for (uint32_t tile = 0; tile < tb::kTileCount; ++tile)
      for (unsigned q = 0; q < 4; ++q)
        for (unsigned r = 0; r < tb::kCandidateCount; ++r)
          entries[tb::NearestIndex(tile, q, r)] = tb::testing::FixtureNearest(tile, q, r);
    return t;
  }();
  return *table;
}

// A local table with every kind of score the merge compares against.
tb::RecordTable MixedLocalTable() {
  tb::RecordTable local;
  tb::FillEmpty(local);
  const uint32_t scores[] = {0,           1,          1000, tb::EmptyScore - 1, tb::EmptyScore,
                             0x80000000u, 0xFFFFFFFFu};
  for (uint32_t t = 0; t < tb::kTileCount; ++t) {
    local[t].score = scores[t % 7];
    local[t].ranks[t % 4] = uint16_t(t % 1068);
  }
  return local;
}

void CheckMerge(const tb::RecordTable& before, const tb::RecordTable& downloaded) {
  tb::RecordTable local = before;
  const std::vector<uint32_t> taken = tb::MergeRecordTable(local, downloaded);
  size_t next = 0;
  for (uint32_t t = 0; t < tb::kTileCount; ++t) {
    const bool replaced = next < taken.size() && taken[next] == t;
    if (replaced) ++next;
    const bool shouldReplace =
        downloaded[t].score < before[t].score && downloaded[t].fieldsInRange();
    FUZZ_CHECK(replaced == shouldReplace);
    // Never a higher score, never a record the views cannot use, and
    // nothing but whole records.
    FUZZ_CHECK(local[t].score <= before[t].score);
    FUZZ_CHECK(local[t] == (replaced ? downloaded[t] : before[t]));
  }
  FUZZ_CHECK(next == taken.size());  // the list is ascending and holds only real tiles
  // A second merge of the same table changes nothing.
  tb::RecordTable again = local;
  FUZZ_CHECK(tb::MergeRecordTable(again, downloaded).empty());
  FUZZ_CHECK(again == local);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  tb::RecordTable table;
  const size_t whole = tb::DecodeRecordTable(bytes, table);
  FUZZ_CHECK(whole == std::min<size_t>(size / tb::kRecordBytes, tb::kTileCount));
  for (size_t t = whole; t < tb::kTileCount; ++t) FUZZ_CHECK(table[t] == tb::kEmptyRecord);

  // Whole records read back byte for byte.
  const std::vector<uint8_t> encoded = tb::EncodeRecordTable(table);
  FUZZ_CHECK(encoded.size() == tb::kRecordTableBytes);
  for (size_t i = 0; i < whole * tb::kRecordBytes; ++i) FUZZ_CHECK(encoded[i] == data[i]);

  // Whatever a record holds, the indices it leads to stay in their tables.
  // The layer order depends only on the layer count and the masks; each
  // such key is checked once per run (the work per key is the heavy part).
  static std::unordered_set<uint32_t> checkedKeys;
  if (checkedKeys.size() > (1u << 20)) checkedKeys.clear();
  const tb::NearestTable& ranking = Ranking();
  for (uint32_t t = 0; t < whole; ++t) {
    const tb::TileRecord& r = table[t];
    for (unsigned q = 0; q < 4; ++q) {
      FUZZ_CHECK(r.usableRank(q) <= tb::kLastRank);
      FUZZ_CHECK(tb::SlotCandidate(ranking, t, r, q) < tb::kCandidateCount);
    }
    for (unsigned k = 0; k < 3; ++k) FUZZ_CHECK(r.masks[k].maskIndex() < tb::kMaskCount);
    const uint32_t key = r.layerCountIndex() | uint32_t(r.masks[0].value) << 2 |
                         uint32_t(r.masks[1].value) << 10 | uint32_t(r.masks[2].value) << 18;
    if (!checkedKeys.insert(key).second) continue;
    const tb::TileLayers layers = tb::ResolveTileLayers(ranking, t, r);
    FUZZ_CHECK(layers.sel <= 3);
    for (unsigned k = 0; k < 3; ++k) FUZZ_CHECK(layers.maskIndices[k] < tb::kMaskCount);
    FUZZ_CHECK(layers.order.bestPermutation >= 0 &&
               layers.order.bestPermutation < int32_t(tb::kPermutationCount));
    for (unsigned layer = 0; layer <= layers.sel; ++layer) {
      const int32_t q = layers.order.layerQuadrant[layer];
      FUZZ_CHECK(q >= 0 && q < 4);
      FUZZ_CHECK(tb::LayerCandidate(layers, layer) < tb::kCandidateCount);
    }
  }

  // The merge, against a local table of every kind of score and against
  // one that the input itself makes (each tile facing its neighbour).
  static const tb::RecordTable mixed = MixedLocalTable();
  CheckMerge(mixed, table);
  tb::RecordTable shifted;
  for (uint32_t t = 0; t < tb::kTileCount; ++t) shifted[t] = table[(t + 1) % tb::kTileCount];
  CheckMerge(shifted, table);
  return 0;
}
