/*
 * Loads one verifier from a temporary fixture, then uses it to score made-up records, so the
 * seeded table agrees with the verifier it is given.
 */
#include "tests/fuzz/fuzz_dataset.h"

#include <cstdio>
#include <cstdlib>

#include "data/record_table.h"
#include "tests/support/fixture_dataset.h"

namespace tb::fuzzing {

std::shared_ptr<const server::ScoreVerifier> FuzzVerifier() {
  static std::shared_ptr<const server::ScoreVerifier> verifier = [] {
    const std::filesystem::path dir = testing::MakeTempDir("tb-fuzz-dataset");
    testing::FixtureOptions o;
    o.lastTarget = kFuzzLastTarget;
    testing::WriteFixtureDataset(dir, o);
    auto loaded = server::ScoreVerifier::Load(dir);
    // Removed before the result is checked, so a failed load leaves no directory behind either.
    std::filesystem::remove_all(dir);
    if (!loaded) {
      std::fprintf(stderr, "fixture dataset: %s\n", to_string(loaded.failure()).c_str());
      std::abort();
    }
    return std::move(loaded).value();
  }();
  return verifier;
}

RecordTable SeededBests(const server::ScoreVerifier& verifier) {
  RecordTable bests;
  FillEmpty(bests);
  // Even tiles only: 21 records for 0..40, odd ones stay empty. Tile 40 gets masks 40, 88 and 40,
  // and ranks 40, 41, 80 and 120.
  for (uint32_t t = 0; t <= kFuzzLastTarget; t += 2) {
    TileRecord r;
    r.setLayerCountIndex(t % 4);
    r.masks = {MaskDescriptor{uint8_t(t % 96)}, MaskDescriptor{uint8_t((t * 7) % 96)},
               MaskDescriptor{uint8_t((t * 13) % 96)}};
    r.ranks = {uint16_t(t), uint16_t(t + 1), uint16_t(2 * t), uint16_t(3 * t)};
    r.score = verifier.Score(t, r);
    bests[t] = r;
  }
  return bests;
}

}  // namespace tb::fuzzing
