// Random 2-, 3- and 4-layer breakdowns with distinct masks, set through the
// window's own controls: the score the window stores must be the core's
// ScoreTile of the same record and what the contest server's verifier
// computes (so the server rejects none of them).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "imaging/tile_composite.h"
#include "server/score_verifier.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/wx_image_ops.h"

namespace {

using namespace tb::uitest;

TEST(Resolver, WindowScoresEqualTheCoresAndTheServersForManyLayerRecords) {
  auto verifier = tb::server::ScoreVerifier::Load(SharedFixture());
  ASSERT_TRUE(verifier.ok());
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  const tb::AssetViews assets = tb::ViewsOf(f->CandidateImages, f->MaskImages);

  std::mt19937 rng(20261216);
  auto pick = [&](unsigned n) { return int(rng() % n); };
  for (uint32_t tile : {0u, 17u, 249u, 300u}) {
    f->CurrentTile = tile;
    f->RefreshView(true);
    for (unsigned layers = 2; layers <= 4; ++layers)
      for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(testing::Message() << "tile " << tile << ", " << layers << " layers");
        f->LayerCountChoice->SetSelection(int(layers - 1));
        Fire(f->LayerCountChoice, wxEVT_CHOICE);
        // Distinct masks (their images differ), each through its choices.
        std::set<int> used;
        for (unsigned k = 0; k + 1 < layers; ++k) {
          int shape, set, rotation;
          do {
            shape = pick(3);
            set = pick(8);
            rotation = pick(4);
          } while (
              !used.insert(shape * 32 + (set >= 4 ? 16 : 0) + (set % 4) * 4 + rotation).second);
          BreakerFrame::MaskChoiceTriple& m = f->MaskChoices[k];
          m.ShapeChoice->SetSelection(shape);
          Fire(m.ShapeChoice, wxEVT_CHOICE);
          m.SetChoice->SetSelection(set);
          Fire(m.SetChoice, wxEVT_CHOICE);
          m.RotationChoice->SetSelection(rotation);
          Fire(m.RotationChoice, wxEVT_CHOICE);
        }
        for (unsigned q = 0; q < 4; ++q) {
          const int steps = pick(12);
          for (int s = 0; s < steps; ++s) Click(f->NextRankButtons[q]);
        }
        const tb::TileRecord& r = f->RecordTable[tile];
        ASSERT_EQ(r.layerCountIndex(), layers - 1);
        const uint32_t core = tb::ScoreTile(tb::ResolveTileLayers(f->NearestTable, tile, r), assets,
                                            tb::ViewOf(f->TargetImage));
        ASSERT_NE(core, tb::EmptyScore);
        EXPECT_EQ(r.score, core);
        EXPECT_EQ(verifier.value()->FullScore(tile, r), std::optional<uint32_t>(r.score));
      }
  }
  CloseFrame(f);
}

}  // namespace
