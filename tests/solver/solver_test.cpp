// The search on tiles whose breakdown is known, the records it writes, and
// its promises: never worse than the start, cancellable.
#include "solver/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "imaging/layer_order.h"
#include "solver/breakdown.h"
#include "solver/budget.h"
#include "solver/kept_parts.h"
#include "solver/palette_tile.h"
#include "solver/search_passes.h"
#include "solver_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {

namespace fs = std::filesystem;

namespace {

TileRecord Record(unsigned sel, std::array<uint8_t, 3> masks, std::array<uint16_t, 4> ranks) {
  TileRecord r;
  r.setLayerCountIndex(sel);
  for (unsigned k = 0; k < 3; ++k) r.masks[k].value = masks[k];
  r.ranks = ranks;
  return r;
}

KnownTruthDataset* MakeKnownTruth() {
  auto* k = new KnownTruthDataset;
  k->dir = MakeTempDir("tb-solver");
  WriteFixtureDataset(k->dir, {.side = 16, .firstTarget = 0, .lastTarget = 20});
  auto ds = LoadDataset(k->dir);
  if (!ds) std::abort();
  k->data = std::move(ds).value();
  // Set 0 of every shape has a hard edge; plain, inverted and turned.
  k->truth = {Record(0, {0, 0, 0}, {17, 0, 0, 0}), Record(1, {0x21, 0, 0}, {40, 900, 3, 600}),
              Record(2, {0x52, 0x03, 0}, {1000, 250, 77, 512}),
              Record(3, {0x10, 0x41, 0x22}, {9, 333, 1067, 150})};
  for (uint32_t t = 0; t < 4; ++t) {
    TileRecord& r = k->truth[t];
    const TileLayers layers = ResolveTileLayers(k->data->nearest, t, r);
    r.setPermutationIndex(unsigned(layers.order.bestPermutation));
    WritePng(k->dir / TargetTilePath(t), ComposeTile(layers, k->data->views));
    r.score = 0;
  }
  return k;
}

const KnownTruthDataset* gKnownTruth = nullptr;

class KnownTruthCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    if (gKnownTruth) fs::remove_all(gKnownTruth->dir);
  }
};
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new KnownTruthCleanup);

uint32_t Exact(const Dataset& d, uint32_t t, const TileRecord& r) {
  auto target = d.target(t);
  return ScoreTile(ResolveTileLayers(d.nearest, t, r), d.views, target.value().view());
}

solver::SolveResult Solve(uint32_t t, const TileRecord& start, solver::SolveOptions o = {}) {
  const Dataset& d = *SharedKnownTruth().data;
  auto target = d.target(t);
  EXPECT_TRUE(target);
  return solver::SolveTile(d.nearest, d.views, target.value().view(), t, start, o);
}

}  // namespace

const KnownTruthDataset& SharedKnownTruth() {
  static const KnownTruthDataset* k = gKnownTruth = MakeKnownTruth();
  return *k;
}

TEST(Solver, FindsTheKnownBreakdownOfEachLayerCount) {
  const Dataset& d = *SharedKnownTruth().data;
  for (uint32_t t = 0; t < 4; ++t) {
    SCOPED_TRACE("tile " + std::to_string(t));
    ASSERT_EQ(Exact(d, t, SharedKnownTruth().truth[t]), 0u);  // the fixture itself
    const solver::SolveResult r = Solve(t, kEmptyRecord);
    EXPECT_TRUE(r.improved);
    EXPECT_EQ(r.record.score, 0u);
    EXPECT_EQ(Exact(d, t, r.record), 0u);
    // The record is written as the window writes it: the layer order of its
    // masks, and zeros where no layer reaches.
    const unsigned sel = r.record.layerCountIndex();
    const LayerOrderResult order = EstimateLayerOrder(sel, r.record.masks);
    EXPECT_EQ(r.record.permutationIndex(), unsigned(order.bestPermutation));
    for (unsigned k = sel; k < 3; ++k) EXPECT_EQ(r.record.masks[k].value, 0) << k;
    for (unsigned q = 0; q < 4; ++q)
      if (order.layerOrder[q] < 0) {
        EXPECT_EQ(r.record.ranks[q], 0) << q;
      }
  }
}

TEST(Solver, NeverReturnsWorseThanTheStart) {
  // Already exact; and a noise tile whose stored score no search can reach.
  const TileRecord exact = SharedKnownTruth().truth[2];
  TileRecord unbeatable = Record(1, {0x21, 0, 0}, {1, 2, 3, 4});
  unbeatable.score = 1;
  for (const auto& [tile, start] : {std::pair{2u, exact}, std::pair{7u, unbeatable}}) {
    const solver::SolveResult r = Solve(tile, start, {.effort = 3});
    EXPECT_FALSE(r.improved);
    EXPECT_EQ(r.record, start);
  }
  // A noise tile from an empty record: some record, and its exact score.
  const solver::SolveResult r = Solve(9, kEmptyRecord, {.effort = 3});
  EXPECT_TRUE(r.improved);
  EXPECT_EQ(r.record.score, Exact(*SharedKnownTruth().data, 9, r.record));
}

TEST(Solver, SameInputsGiveTheSameRecordAndCancelStopsAtOnce) {
  const solver::SolveResult a = Solve(10, kEmptyRecord, {.effort = 50, .seed = 3});
  const solver::SolveResult b = Solve(10, kEmptyRecord, {.effort = 50, .seed = 3});
  EXPECT_EQ(a.record, b.record);
  EXPECT_EQ(a.evaluations, b.evaluations);

  std::atomic<bool> cancel{true};
  const solver::SolveResult c = Solve(10, kEmptyRecord, {.effort = 1000000, .cancel = &cancel});
  EXPECT_TRUE(c.cancelled);
  EXPECT_LT(c.evaluations, 1000u);
  EXPECT_EQ(c.record.score, Exact(*SharedKnownTruth().data, 10, c.record));
}

// The evaluations a search reports are all it made. Budgets that share a
// tally each stop at their own limit and count together; on noise tiles the
// steps past the plan's 20 a unit of effort (the deeper search, the
// rearrangements, the near ties, each on a budget of its own) make more
// than half as much again, and count.
TEST(Solver, CountsTheEvaluationsOfEveryStep) {
  uint64_t all = 0;
  solver::Budget plan(10, nullptr, &all), step(4, nullptr, &all);
  EXPECT_TRUE(plan.spend(6));
  EXPECT_FALSE(step.spend(4));
  EXPECT_FALSE(plan.spend(4));
  EXPECT_EQ(plan.used(), 10u);
  EXPECT_EQ(step.used(), 4u);
  EXPECT_EQ(all, 14u);
  constexpr uint32_t kEffort = 40;
  for (uint32_t tile = 4; tile < 9; ++tile) {
    SCOPED_TRACE("tile " + std::to_string(tile));
    EXPECT_GT(Solve(tile, kEmptyRecord, {.effort = kEffort}).evaluations, 20 * kEffort * 3 / 2);
  }
}

TEST(Solver, EmptyOrMismatchedTargetGivesTheStartBack) {
  const Dataset& d = *SharedKnownTruth().data;
  RgbImage small(8, 8);
  for (ImageView target : {ImageView{}, small.view()}) {
    const auto r = solver::SolveTile(d.nearest, d.views, target, 0, kEmptyRecord);
    EXPECT_FALSE(r.improved);
    EXPECT_EQ(r.record, kEmptyRecord);
  }
}

// A palette explains the leftover error of a tile of at most 256 colours
// whose stack composes to more, and then the search of a nearly exact tile
// does not run; the other passes do not ask. Pictures of 17 x 16 pixels:
// `n` distinct colours, then the last repeated.
namespace {

RgbImage WithColours(size_t n) {
  RgbImage image(17, 16);
  for (size_t p = 0; p < image.rgb.size() / 3; ++p) {
    const size_t c = std::min(p, n - 1);
    image.rgb[3 * p] = uint8_t(c);
    image.rgb[3 * p + 1] = uint8_t(c >> 8);
    image.rgb[3 * p + 2] = 7;
  }
  return image;
}

}  // namespace

TEST(SearchPasses, ThePaletteExplainsWhatANearlyExactSearchCannotMend) {
  struct Case {
    size_t target, composite;
    bool explains;
  } cases[] = {
      {256, 257, true}, {200, 272, true}, {256, 256, false}, {257, 272, false}, {40, 30, false}};
  for (const Case& c : cases) {
    const RgbImage target = WithColours(c.target), composite = WithColours(c.composite);
    EXPECT_EQ(solver::ColoursUpTo(composite.view(), 256), std::min<size_t>(c.composite, 257));
    EXPECT_EQ(solver::PaletteExplains(target.view(), composite.view()), c.explains)
        << c.target << " " << c.composite;
  }
  EXPECT_FALSE(solver::PaletteExplains(WithColours(10).view(), RgbImage(16, 16).view()));

  const auto& passes = solver::kSearchPasses;
  const solver::PassContext nearlyExact{100, 272, false, false};
  solver::PassContext paletted = nearlyExact;
  paletted.palette = true;
  for (const solver::Pass& pass : passes) {
    const bool runs = solver::PassRuns(pass, nearlyExact);
    EXPECT_EQ(solver::PassRuns(pass, paletted), runs && pass.when != solver::PassWhen::NearlyExact);
  }
  EXPECT_TRUE(std::any_of(passes.begin(), passes.end(), [&](const solver::Pass& p) {
    return p.when == solver::PassWhen::NearlyExact && solver::PassRuns(p, nearlyExact);
  }));
}

// What the search is told to keep, it keeps: the layer count, masks and
// slot candidates of each case hold in the record it returns, which is
// never worse than the start and the same on a second run. Some cases keep
// the truth's parts (the search then finds the truth), others keep parts
// that rule the truth out (the search finds the best it can within them).
TEST(Solver, KeepsWhatItIsToldToKeep) {
  const KnownTruthDataset& k = SharedKnownTruth();
  const Dataset& d = *k.data;
  const auto slotCandidate = [&](uint32_t t, const TileRecord& r, unsigned q) {
    return d.nearest.list(t, q)[r.ranks[q]];
  };
  struct Case {
    const char* name;
    uint32_t tile;
    solver::SolveConstraints keep;
    bool exact;  // the truth keeps it: the search must find a record of score 0
  };
  // Tile 2: three layers through 0x52 and 0x03; tile 3: four layers.
  const uint16_t tile2Slot0 = slotCandidate(2, k.truth[2], 0);
  const auto keep = [](std::optional<unsigned> count, std::array<std::optional<uint8_t>, 3> masks,
                       std::array<std::optional<uint16_t>, 4> candidates = {}) {
    return solver::SolveConstraints{count, masks, candidates};
  };
  const Case cases[] = {
      {"the truth's count", 3, keep(4, {}), true},
      {"the truth's count and masks", 2, keep(3, {0x52, 0x03, std::nullopt}), true},
      {"one of the truth's masks", 3, keep({}, {std::nullopt, 0x41, std::nullopt}), true},
      {"a slot's candidate", 2,
       keep({}, {}, {tile2Slot0, std::nullopt, std::nullopt, std::nullopt}), true},
      {"fewer layers than the truth", 3, keep(2, {}), false},
      {"a top mask the truth does not have", 2, keep(3, {std::nullopt, 0x20, std::nullopt}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const solver::SolveOptions options{.effort = 40, .constraints = c.keep};
    const solver::SolveResult r = Solve(c.tile, kEmptyRecord, options);
    ASSERT_TRUE(r.improved);
    EXPECT_EQ(r.record.score, Exact(d, c.tile, r.record));
    EXPECT_EQ(r.record.score == 0, c.exact) << r.record.score;
    const solver::Breakdown b = solver::FromRecord(d.nearest, c.tile, r.record);
    EXPECT_TRUE(solver::KeptParts(c.keep).allows(b));
    if (c.keep.layerCount) {
      EXPECT_EQ(b.sel + 1, *c.keep.layerCount);
    }
    for (unsigned m = 0; m < 3; ++m)
      if (c.keep.masks[m] && m < b.sel) {
        EXPECT_EQ(b.masks[m], *c.keep.masks[m]) << m;
      }
    for (unsigned q = 0; q < 4; ++q)
      if (c.keep.candidates[q]) {
        EXPECT_EQ(slotCandidate(c.tile, r.record, q), *c.keep.candidates[q]) << q;
      }
    // The same again, and never worse than a start that keeps nothing of it.
    EXPECT_EQ(Solve(c.tile, kEmptyRecord, options).record, r.record);
    const solver::SolveResult fromTruth = Solve(c.tile, k.truth[c.tile], options);
    EXPECT_LE(fromTruth.record.score, 0u);
    EXPECT_EQ(fromTruth.improved, false);
  }
}

// Keeping a record's parts: nothing of an empty record; the count; the
// count and the masks, which a breakdown then gets put back into.
TEST(Solver, KeptFromARecordAndFittedToIt) {
  const TileRecord three = SharedKnownTruth().truth[2];
  EXPECT_FALSE(solver::KeptFrom(kEmptyRecord, solver::Keep::Masks).any());
  EXPECT_FALSE(solver::KeptFrom(three, solver::Keep::Nothing).any());
  const solver::SolveConstraints layers = solver::KeptFrom(three, solver::Keep::Layers);
  EXPECT_EQ(layers.layerCount, 3u);
  EXPECT_FALSE(layers.masks[0]);
  const solver::SolveConstraints masks = solver::KeptFrom(three, solver::Keep::Masks);
  EXPECT_EQ(masks.masks[0], 0x52);
  EXPECT_EQ(masks.masks[1], 0x03);
  EXPECT_FALSE(masks.masks[2]);
  const solver::KeptParts kept(masks);
  EXPECT_FALSE(kept.fit(solver::Breakdown{1, {0x52, 0, 0}, {1, 2, 0, 0}}));
  EXPECT_EQ(kept.fit(solver::Breakdown{2, {0x10, 0x20, 0}, {1, 2, 3, 0}}),
            (solver::Breakdown{2, {0x52, 0x03, 0}, {1, 2, 3, 0}}));
}

// A stored descriptor with shape bits 3..7 (the tool never writes one; a
// damaged or foreign table may hold one) shows and scores as shape 0 with
// its other bits. Keeping the masks keeps the masks the window shows: the
// record keeps what is kept of it, and a search from it still improves.
TEST(Solver, KeepsTheMasksTheWindowShowsOfAStoredShapeOutOfRange) {
  const KnownTruthDataset& k = SharedKnownTruth();
  const Dataset& d = *k.data;
  // Shapes 0..7, plain and inverted, every set and rotation somewhere.
  const std::array<uint8_t, 3> stored[] = {
      {0x52, 0x03, 0x3D}, {0x60, 0x7F, 0x84}, {0x9D, 0xA6, 0xCB}, {0xE0, 0xFF, 0x71}};
  for (const auto& masks : stored) {
    TileRecord r = Record(3, masks, {1, 2, 3, 4});
    r.score = 1;  // a stored record: an empty one keeps nothing
    SCOPED_TRACE(::testing::Message() << std::hex << unsigned(masks[0]) << ' ' << unsigned(masks[1])
                                      << ' ' << unsigned(masks[2]));
    const TileLayers shown = ResolveTileLayers(d.nearest, 3, r);
    const solver::SolveConstraints kept = solver::KeptFrom(r, solver::Keep::Masks);
    for (unsigned m = 0; m < 3; ++m) {
      ASSERT_TRUE(kept.masks[m]) << m;
      EXPECT_EQ(unsigned(*kept.masks[m]), unsigned(shown.maskIndices[m])) << m;
    }
    EXPECT_TRUE(solver::KeptParts(kept).allows(solver::FromRecord(d.nearest, 3, r)));
  }
  // The truths of tiles 3 (0x10 below) and 2 (0x03 on top) stored with
  // shapes 3 and 7, and a wrong rank: the search finds the truth.
  struct Start {
    uint32_t tile;
    unsigned mask;
    uint8_t stored;
  };
  for (const Start& s :
       {Start{3, 0, 0x70}, Start{3, 0, 0xF0}, Start{2, 1, 0x63}, Start{2, 1, 0xE3}}) {
    SCOPED_TRACE(::testing::Message()
                 << "tile " << s.tile << " mask " << std::hex << unsigned(s.stored));
    TileRecord start = k.truth[s.tile];
    start.masks[s.mask].value = s.stored;
    const TileLayers shown = ResolveTileLayers(d.nearest, s.tile, start);
    uint16_t& rank = start.ranks[size_t(shown.order.layerQuadrant[s.tile == 3 ? 1 : 2])];
    rank = uint16_t((rank + 1) % kCandidateCount);
    start.score = Exact(d, s.tile, start);
    ASSERT_GT(start.score, 0u);
    const solver::SolveResult r = Solve(
        s.tile, start, {.effort = 20, .constraints = solver::KeptFrom(start, solver::Keep::Masks)});
    EXPECT_TRUE(r.improved);
    EXPECT_EQ(r.record.score, 0u);
    for (unsigned m = 0; m < start.layerCountIndex(); ++m)
      EXPECT_EQ(r.record.masks[m].maskIndex(), shown.maskIndices[m]) << m;
  }
}

}  // namespace tb::testing
