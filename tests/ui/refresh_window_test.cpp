// The view refresh through the real controls: bounds, layers, masks, the
// threshold, the save, the random jump, and the score it keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "data/local_files.h"
#include "imaging/layer_order.h"
#include "imaging/pixel_kernels.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/pick_random_worst.h"
#include "ui/ui_texts.h"
#include "ui/wx_image_ops.h"

namespace {

using namespace tb::uitest;
namespace text = tb::ui::text;

// Copies the pixels out, so that comparing two results compares the pictures byte by byte and not
// the image objects.
std::vector<uint8_t> Bytes(const wxImage& img) {
  const tb::ImageView v = tb::ViewOf(img);
  return {v.rgb, v.rgb + v.bytes()};
}

// Finds the candidate that slot q shows now, from the current tile and its record. The reference
// points into the frame's own images, so it must not be used after the frame closes.
const wxImage& SlotImage(BreakerFrame* f, unsigned q) {
  return f
      ->CandidateImages[tb::SlotCandidate(f->NearestTable, f->CurrentTile, f->CurrentRecord(), q)];
}

TEST(Refresh, TileButtonsStopAtTheEnds) {
  WorkDir dir;
  // Starting one tile above the lower end lets a single click reach it.
  dir.WriteFile(tb::kLastFile, "1");
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->PrevTileButton->IsEnabled());
  Click(f->PrevTileButton);
  EXPECT_EQ(f->CurrentTile, 0u);
  EXPECT_FALSE(f->PrevTileButton->IsEnabled());
  // 7 is a marker: only a new scoring replaces it, so its absence below proves that the refresh
  // ran although the tile did not change.
  f->RecordTable[0].score = 7;
  Click(f->PrevTileButton);  // stays, but still refreshes (and rescores)
  EXPECT_EQ(f->CurrentTile, 0u);
  EXPECT_NE(f->RecordTable[0].score, 7u);
  EXPECT_EQ(f->TileIdLabel->GetLabel(), "Tile ID: 0");
  Click(f->NextTileButton);
  EXPECT_EQ(f->CurrentTile, 1u);
  EXPECT_TRUE(f->PrevTileButton->IsEnabled());
  CloseFrame(f);

  // The last tile (whose image the fixture lacks).
  dir.WriteFile(tb::kLastFile, "8700");
  ClearMessages();
  f = OpenFrame();
  ASSERT_NE(f, nullptr);
  // Tile numbers run from 0 to 8700, so there is no next tile here.
  EXPECT_FALSE(f->NextTileButton->IsEnabled());
  EXPECT_TRUE(f->PrevTileButton->IsEnabled());
  Click(f->NextTileButton);
  EXPECT_EQ(f->CurrentTile, 8700u);
  EXPECT_EQ(f->TileIdLabel->GetLabel(), "Tile ID: 8700");
  CloseFrame(f);
}

TEST(Refresh, MissingTileImageKeepsTheScoreAndShowsNoStalePicture) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  t[301].score = 1234;
  dir.WriteRecords(t);
  dir.WriteFile(tb::kLastFile, "300");  // the fixture's last unique tile
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->TargetImage.IsOk());
  ClearMessages();
  Click(f->NextTileButton);
  EXPECT_EQ(f->CurrentTile, 301u);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(Messages()[0].StartsWith(wxString::FromUTF8(text::kTargetUnusable)));
  EXPECT_TRUE(Messages()[0].Contains("unical/301.png"));
  EXPECT_FALSE(f->TargetImage.IsOk());  // not tile 300's picture
  EXPECT_FALSE(f->DifferenceMaps[0].IsOk());
  // The composite is built from the candidates alone, so it is still there without a target; the
  // difference maps need both.
  EXPECT_TRUE(f->CompositeImage.IsOk());
  EXPECT_EQ(f->RecordTable[301].score, 1234u);
  // An edit of this tile changes the breakdown, which cannot be scored:
  // the old score would describe another breakdown.
  Click(f->NextRankButtons[0]);
  EXPECT_EQ(f->RecordTable[301].ranks[0], 1);
  EXPECT_EQ(f->RecordTable[301].score, tb::EmptyScore);
  // Showing the tile again keeps what is stored.
  Click(f->PrevTileButton);
  Click(f->NextTileButton);
  EXPECT_EQ(f->RecordTable[301].score, tb::EmptyScore);
  CloseFrame(f);
}

TEST(Refresh, RankButtonsFollowTheirSlotsBounds) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  // Ranks run from 0 to 1067. Slots 0 and 1 start at opposite ends, slots 2 and 3 one step away
  // from an end, so one click each covers both the refused step and the step that reaches the
  // bound.
  t[249].ranks = {1067, 0, 1066, 1};
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  const bool nextEnabled[] = {false, true, true, true}, prevEnabled[] = {true, false, true, true};
  for (size_t q = 0; q < 4; ++q) {
    EXPECT_EQ(f->NextRankButtons[q]->IsEnabled(), nextEnabled[q]) << q;
    EXPECT_EQ(f->PrevRankButtons[q]->IsEnabled(), prevEnabled[q]) << q;
  }
  // A reference to the live record, so each check below sees what the last click stored.
  auto& r = f->RecordTable[249];
  r.score = 7;
  Click(f->NextRankButtons[0]);  // at the end: no step, but a refresh
  EXPECT_EQ(r.ranks[0], 1067);
  EXPECT_NE(r.score, 7u);
  Click(f->PrevRankButtons[1]);
  EXPECT_EQ(r.ranks[1], 0);
  Click(f->NextRankButtons[2]);
  EXPECT_EQ(r.ranks[2], 1067);
  EXPECT_FALSE(f->NextRankButtons[2]->IsEnabled());
  Click(f->PrevRankButtons[3]);
  EXPECT_EQ(r.ranks[3], 0);
  EXPECT_FALSE(f->PrevRankButtons[3]->IsEnabled());
  // Slot 3 is hidden with one layer: its preview follows, the score not.
  const uint32_t score = r.score;
  Click(f->NextRankButtons[3]);
  EXPECT_EQ(r.ranks[3], 1);
  // Compares addresses: the panel must point at the frame's own image for tile 249, slot 3, rank
  // 1, not at a copy or at the image of rank 0.
  EXPECT_EQ(f->CandidatePanels[3]->m_image, &f->CandidateImages[f->NearestTable.at(249, 3, 1)]);
  EXPECT_FALSE(f->CandidatePanels[3]->m_imageVisible);
  EXPECT_EQ(r.score, score);
  CloseFrame(f);
}

TEST(Refresh, LayersMasksAndPanels) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  auto label = [&](size_t l) { return f->LayerLabels[l]->GetLabel(); };
  auto U = [](const char* s) { return wxString::FromUTF8(s); };

  // One layer: all mask choices off, composite = slot 0's candidate.
  for (auto& m : f->MaskChoices) {
    EXPECT_FALSE(m.ShapeChoice->IsEnabled());
    EXPECT_FALSE(m.SetChoice->IsEnabled());
    EXPECT_FALSE(m.RotationChoice->IsEnabled());
  }
  EXPECT_EQ(Bytes(f->CompositeImage), Bytes(SlotImage(f, 0)));
  EXPECT_EQ(label(0), U("Левый верхний"));
  EXPECT_EQ(label(1), "");
  for (size_t q = 0; q < 4; ++q) {
    EXPECT_EQ(f->CandidatePanels[q]->m_imageVisible, q == 0) << q;
    EXPECT_EQ(f->DifferencePanels[q]->m_imageVisible, q == 0) << q;
  }

  // Two layers through corner mask 0: slot 2 is the base, slot 0 on top.
  f->LayerCountChoice->SetSelection(1);
  // Setting a selection from code sends no event in wxWidgets, so the handler runs only because
  // the event is fired here.
  Fire(f->LayerCountChoice, wxEVT_CHOICE);
  const tb::TileRecord& r = f->RecordTable[249];
  EXPECT_EQ(r.layerCountIndex(), 1u);
  EXPECT_EQ(r.permutationIndex(), 8u);
  // Indexed by layer, bottom first, with the slot as the value: slot 2 lies under slot 0, and -1
  // marks a layer that is not used.
  EXPECT_EQ(f->LayerQuadrant, (std::array<int32_t, 4>{2, 0, -1, -1}));
  EXPECT_EQ(label(0), U("Правый нижний"));
  EXPECT_EQ(label(1), U("Левый верхний"));
  EXPECT_EQ(label(2), "");
  const bool shown[] = {true, false, true, false};
  for (size_t q = 0; q < 4; ++q) EXPECT_EQ(f->CandidatePanels[q]->m_imageVisible, shown[q]) << q;
  EXPECT_TRUE(f->MaskChoices[0].ShapeChoice->IsEnabled());
  // Two layers meet in one mask, so only the first group of choices is enabled.
  EXPECT_FALSE(f->MaskChoices[1].RotationChoice->IsEnabled());
  // Composes the same picture directly from the kernels: slot 2 as base, slot 0 over it through
  // mask image 0, and empty views for the two unused layers. The comparison then covers the
  // frame's choice of images and masks as well as its pixels.
  tb::RgbImage expected =
      tb::ComposePixels(tb::ViewOf(SlotImage(f, 2)), {tb::ViewOf(SlotImage(f, 0)), {}, {}},
                        {tb::ViewOf(f->MaskImages[0]), {}, {}});
  EXPECT_EQ(Bytes(f->CompositeImage), expected.rgb);
  EXPECT_EQ(r.score, tb::ScorePixels(tb::ViewOf(f->CompositeImage), tb::ViewOf(f->TargetImage)));

  // A mask choice goes into its bits only.
  f->MaskChoices[0].SetChoice->SetSelection(5);
  Fire(f->MaskChoices[0].SetChoice, wxEVT_CHOICE);
  f->MaskChoices[0].RotationChoice->SetSelection(2);
  Fire(f->MaskChoices[0].RotationChoice, wxEVT_CHOICE);
  f->MaskChoices[0].ShapeChoice->SetSelection(2);
  Fire(f->MaskChoices[0].ShapeChoice, wxEVT_CHOICE);
  // The three choices share one byte: set 5 gives 5 << 2 = 20 and the two selections of 2 give 2
  // << 5 = 64 and 2, in all 86 = 0x56. Each event must leave the bits of the other two as they
  // were.
  EXPECT_EQ(r.masks[0].value, 0x56);
  EXPECT_EQ(r.masks[1].value, 0x00);
  // The layer order depends on the masks, so it has to be estimated again after a mask choice, not
  // only after a change of the layer count.
  EXPECT_EQ(f->LayerQuadrant, tb::EstimateLayerOrder(1, r.masks).layerQuadrant);

  // Leaving the tile and coming back changes nothing but the score.
  const tb::TileRecord before = r;
  // `before` is a copy while r follows the live record. Showing a tile scores it again, so the
  // score is levelled out below and all other fields must match.
  Click(f->NextTileButton);
  Click(f->PrevTileButton);
  tb::TileRecord after = r;
  after.score = before.score;
  EXPECT_EQ(after, before);
  EXPECT_EQ(f->MaskChoices[0].SetChoice->GetSelection(), 5);
  CloseFrame(f);
}

TEST(Refresh, ThresholdChangesTheMapsNotTheScore) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  const uint32_t score = f->RecordTable[249].score;
  // Collects the distinct byte values of slot 1's difference map, read afresh at each call, so the
  // same lambda serves before and after the slider moves.
  auto levels = [&] {
    std::set<uint8_t> s;
    for (uint8_t b : Bytes(f->DifferenceMaps[1])) s.insert(b);
    return s;
  };
  EXPECT_GT(levels().size(), 2u);  // graded
  f->ThresholdSlider->SetValue(40);
  Fire(f->ThresholdSlider, wxEVT_SLIDER);
  for (uint8_t v : levels()) EXPECT_TRUE(v == 0 || v == 255) << int(v);
  EXPECT_EQ(f->RecordTable[249].score, score);
  EXPECT_EQ(f->DifferencePanels[1]->m_image, &f->DifferenceMaps[1]);
  // The map is replaced behind an unchanged pointer, so the pointer cannot tell the panel that the
  // picture is new. A cached width of -1 matches no real width.
  EXPECT_EQ(f->DifferencePanels[1]->m_cachedWidth, -1);
  CloseFrame(f);
}

TEST(Refresh, RandomWorstJumpsToTheDrawnPosition) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  for (auto& r : t) r.score = 0;
  // 300 tiles with a score cover all 261 positions that can be drawn, so the draw does not run
  // past them into the fallback to tile 0.
  for (uint32_t i = 0; i < 300; ++i) t[i].score = 1000 + i;  // 299 is the worst
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  wxButton* button = ButtonLabelled(f, text::kRandomWorst);
  ASSERT_NE(button, nullptr);
  for (unsigned seed : {1u, 2u, 3u}) {
    // Draws k here, then seeds again so that the button's handler draws the same number. This
    // holds only while the handler makes its draw first and reduces it by the same 261.
    std::srand(seed);
    const unsigned k = unsigned(std::rand()) % 261;
    std::srand(seed);
    // Worked out before each click from the live table, because showing a tile changes its score
    // and with it the order for the next round.
    const uint32_t expected = tb::ui::PickRandomWorst(f->RecordTable, k);
    Click(button);
    EXPECT_EQ(f->CurrentTile, expected) << "k " << k;
  }
  CloseFrame(f);
}

TEST(Refresh, SaveWritesBothFilesAndReportsEachFailure) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  wxButton* save = ButtonLabelled(f, text::kSave);
  ASSERT_NE(save, nullptr);
  // Moves off the starting tile, so the saved number 250 can only come from this save.
  Click(f->NextTileButton);
  ClearMessages();
  Click(save);
  EXPECT_EQ(dir.Read(tb::kLastFile), "250");
  const auto table = tb::EncodeRecordTable(f->RecordTable);
  EXPECT_EQ(dir.Read(tb::kRecordFile), std::string(table.begin(), table.end()));
  // Offline: the upload message, then the download message.
  EXPECT_EQ(Messages(), (std::vector<wxString>{wxString::FromUTF8(text::kUploadFailed),
                                               wxString::FromUTF8(text::kDownloadFailed)}));

  // A record file that cannot be replaced: the old one stays, a message
  // says so, and the exchange still runs.
  std::filesystem::remove(dir.path() / tb::kRecordFile);
  // A directory with something in it cannot be overwritten by a file or removed by a plain remove,
  // so replacing the record file fails whatever rights the test runs with.
  std::filesystem::create_directories(dir.path() / tb::kRecordFile / "keep");
  Click(f->NextTileButton);
  ClearMessages();
  Click(save);
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_TRUE(Messages()[0].StartsWith(wxString::FromUTF8(text::kSaveFailed)));
  EXPECT_TRUE(Messages()[0].Contains("breaked.bin"));
  EXPECT_EQ(Messages()[1], wxString::FromUTF8(text::kUploadFailed));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / tb::kRecordFile / "keep"));
  // The tile number is written even though the record file before it failed.
  EXPECT_EQ(dir.Read(tb::kLastFile), "251");
  CloseFrame(f);
}

TEST(Refresh, ClosingWritesNothing) {
  WorkDir dir;
  dir.WriteFile(tb::kLastFile, "5");
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  // The edit and the step to another tile leave both the records and the tile number different
  // from the disk, so a save on closing would show.
  f->LayerCountChoice->SetSelection(3);
  Fire(f->LayerCountChoice, wxEVT_CHOICE);
  Click(f->NextTileButton);
  f->Close(true);
  // wxWidgets deletes a closed frame later, from the event loop. Pumping lets that finish before
  // the files are checked, and f must not be used from here on.
  Pump(50);
  EXPECT_EQ(dir.Read(tb::kLastFile), "5");
  EXPECT_FALSE(dir.Exists(tb::kRecordFile));
}

}  // namespace
