// Start-up: order, defaults, the record shown, the identity and the damaged
// working directories.
#include <gtest/gtest.h>
#include <wx/window.h>

#include <cstdlib>

#include "data/local_files.h"
#include "sync/server_address.h"
#include "tests/support/fixture_dataset.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/ui_texts.h"

namespace {

using namespace tb::uitest;
namespace text = tb::ui::text;

wxString U(const char* s) {
  return wxString::FromUTF8(s);
}

TEST(Startup, DefaultsOnAFreshDirectory) {
  WorkDir dir;
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetTitle(), U(text::kTitle));
  EXPECT_EQ(f->CurrentTile, 249u);
  EXPECT_EQ(f->TileIdLabel->GetLabel(), "Tile ID: 249");
  EXPECT_EQ(f->ThresholdSlider->GetValue(), 255);
  EXPECT_EQ(f->LayerCountChoice->GetSelection(), 0);
  for (auto& m : f->MaskChoices) {
    EXPECT_EQ(m.ShapeChoice->GetSelection(), 0);
    EXPECT_EQ(m.SetChoice->GetSelection(), 0);
    EXPECT_EQ(m.RotationChoice->GetSelection(), 0);
  }
  // The first refresh has scored the tile and given the keyboard focus.
  EXPECT_NE(f->RecordTable[249].score, tb::EmptyScore);
  EXPECT_EQ(f->RecordTable[248].score, tb::EmptyScore);
  EXPECT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == f->KeyPanel; }));
  // Offline: only the download message.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], U(text::kDownloadFailed));
  CloseFrame(f);
}

TEST(Startup, RunsItsStepsInOrder) {
  // The identity is created (with its message) before the first exchange,
  // and both come after the tile buttons and before any other control.
  WorkDir dir;
  std::filesystem::remove(dir.path() / tb::kUuidFile);
  dir.WriteFile(tb::kLastFile, "17");
  std::vector<size_t> childrenAtMessage;
  std::vector<bool> shownAtMessage;
  OnMessage([&](const wxString&) {
    wxWindow* frame = wxTopLevelWindows.GetLast()->GetData();
    childrenAtMessage.push_back(frame->GetChildren().size());
    shownAtMessage.push_back(frame->IsShown());
  });
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], U(text::kUuidCreated));
  EXPECT_EQ(Messages()[1], U(text::kDownloadFailed));
  // KeyPanel and the two tile buttons exist; nothing is shown yet.
  EXPECT_EQ(childrenAtMessage, (std::vector<size_t>{3, 3}));
  EXPECT_EQ(shownAtMessage, (std::vector<bool>{false, false}));
  EXPECT_EQ(f->CurrentTile, 17u);
  const std::string uuid = dir.Read(tb::kUuidFile);
  EXPECT_TRUE(tb::IsCanonicalUuidText(uuid)) << uuid;
  EXPECT_EQ(tb::FormatContributorUuid(f->ContributorUuid), uuid);
  CloseFrame(f);

  // The next start uses the same identity and says nothing about it.
  ClearMessages();
  f = OpenFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Messages(), (std::vector<wxString>{U(text::kDownloadFailed)}));
  EXPECT_EQ(dir.Read(tb::kUuidFile), uuid);
  CloseFrame(f);
}

TEST(Startup, ControlsComeFromTheStoredRecordWhateverItHolds) {
  WorkDir dir;
  tb::RecordTable t = EmptyTable();
  tb::TileRecord& r = t[249];
  r.head = 0x21;                 // two layers, permutation 8
  r.masks[0].value = 0x56;       // half, "Орсан INV", 180
  r.masks[1].value = 0xE7;       // shape 7 never comes from the tool
  r.masks[2].value = 0x3B;       // diagonal, set variant 6, 270
  r.ranks = {5, 1067, 5000, 0};  // 5000 is past the list
  r.score = 77;
  dir.WriteRecords(t);
  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->LayerCountChoice->GetSelection(), 1);
  const int expected[3][3] = {{2, 5, 2}, {0, 1, 3}, {1, 6, 3}};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(f->MaskChoices[k].ShapeChoice->GetSelection(), expected[k][0]) << k;
    EXPECT_EQ(f->MaskChoices[k].SetChoice->GetSelection(), expected[k][1]) << k;
    EXPECT_EQ(f->MaskChoices[k].RotationChoice->GetSelection(), expected[k][2]) << k;
  }
  // The rank past the list shows the candidate of rank 0.
  EXPECT_EQ(f->CandidatePanels[2]->m_image, &f->CandidateImages[f->NearestTable.at(249, 2, 0)]);
  EXPECT_FALSE(f->PrevRankButtons[2]->IsEnabled());
  EXPECT_TRUE(f->NextRankButtons[2]->IsEnabled());
  // A tile change writes nothing but the score into the record.
  const tb::TileRecord& now = f->RecordTable[249];
  EXPECT_EQ(now.head, 0x21);
  EXPECT_EQ(now.masks[1].value, 0xE7);
  EXPECT_EQ(now.ranks[2], 5000);
  EXPECT_NE(now.score, 77u);
  CloseFrame(f);
}

// Working directories that cannot be used: a message naming the problem,
// then start-up stops before any exchange and nothing is written.
TEST(Startup, UnusableDirectoriesStopWithAMessage) {
  const struct {
    const char* name;
    std::function<void(WorkDir&)> damage;
    const char* message;
  } cases[] = {
      {"malformed uuid", [](WorkDir& d) { d.WriteFile(tb::kUuidFile, "0123456789-0-0-0"); },
       text::kUuidMalformed},
      {"empty uuid", [](WorkDir& d) { d.WriteFile(tb::kUuidFile, ""); }, text::kUuidMalformed},
      {"unreadable uuid",
       [](WorkDir& d) {
         std::filesystem::remove(d.path() / tb::kUuidFile);
         std::filesystem::create_directory(d.path() / tb::kUuidFile);
       },
       text::kUuidUnusable},
      {"no ranking", [](WorkDir& d) { std::filesystem::remove(d.path() / tb::kNearestFile); },
       text::kNearestUnusable},
      {"short ranking",
       [](WorkDir& d) {
         std::filesystem::remove(d.path() / tb::kNearestFile);
         d.WriteFile(tb::kNearestFile, std::string(1000, '\0'));
       },
       text::kNearestUnusable},
      {"unreadable records",
       [](WorkDir& d) { std::filesystem::create_directory(d.path() / tb::kRecordFile); },
       text::kRecordsUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    c.damage(dir);
    const std::string uuidBefore =
        std::filesystem::is_regular_file(dir.path() / tb::kUuidFile) ? dir.Read(tb::kUuidFile) : "";
    EXPECT_EQ(OpenFrame(), nullptr);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].StartsWith(U(c.message))) << Messages()[0];
    EXPECT_FALSE(dir.Exists(tb::kLastFile));
    if (!std::filesystem::is_directory(dir.path() / tb::kRecordFile)) {
      EXPECT_FALSE(dir.Exists(tb::kRecordFile));
    }
    if (std::filesystem::is_regular_file(dir.path() / tb::kUuidFile)) {
      EXPECT_EQ(dir.Read(tb::kUuidFile), uuidBefore);
    }
  }
}

// Missing or mis-sized images: one message lists them, the window opens,
// their panels stay blank and a breakdown that needs them is not scored.
TEST(Startup, IncompleteImagesAreListedAndNotScored) {
  WorkDir dir;
  namespace fs = std::filesystem;
  for (const char* folder : {"original_tiles", "original_masks"}) {
    fs::remove(dir.path() / folder);
    fs::create_directory(dir.path() / folder);
    for (const auto& e : fs::directory_iterator(SharedFixture() / folder))
      fs::create_symlink(e.path(), dir.path() / folder / e.path().filename());
  }
  fs::remove(dir.path() / "original_tiles/005.png");
  fs::remove(dir.path() / "original_tiles/006.png");
  tb::testing::WritePng(dir.path() / "original_tiles/006.png",
                        tb::testing::FixtureSourceTile(6, 8));
  fs::remove(dir.path() / "original_masks/corner_2.png");
  tb::RecordTable t = EmptyTable();
  t[249].ranks[0] = 761;  // candidate 20 = source tile 5 in the fixture's ranking
  t[249].score = 99;
  dir.WriteRecords(t);

  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(Messages().size(), 2u);
  const wxString& list = Messages()[1];  // after the download's
  EXPECT_TRUE(list.StartsWith(U(text::kAssetsIncomplete))) << list;
  EXPECT_TRUE(list.Contains("original_tiles/005.png"));
  EXPECT_TRUE(list.Contains("original_tiles/006.png: 8x8"));
  EXPECT_TRUE(list.Contains("original_masks/corner_2.png"));
  for (unsigned c : {20u, 23u, 24u}) EXPECT_FALSE(f->CandidateImages[c].IsOk()) << c;
  EXPECT_FALSE(f->MaskImages[4].IsOk());
  EXPECT_FALSE(f->MaskImages[16 + 4].IsOk());
  EXPECT_EQ(f->CandidatePanels[0]->m_image, &f->CandidateImages[20]);
  EXPECT_EQ(f->RecordTable[249].score, 99u);
  // Rank 762 is source tile 6 (mis-sized): a changed breakdown that cannot
  // be scored is marked unscored; rank 763 is source tile 8, and the
  // breakdown gets its score.
  f->StepLayerRank(0, true);
  EXPECT_EQ(f->RecordTable[249].score, tb::EmptyScore);
  f->StepLayerRank(0, true);
  EXPECT_NE(f->RecordTable[249].score, 99u);
  EXPECT_NE(f->RecordTable[249].score, tb::EmptyScore);
  CloseFrame(f);
}

// A "server.txt" that holds no address stops start-up with a message, before
// any exchange; the default address is not used in its place.
TEST(Startup, ServerFileWithoutAnAddressStopsWithAMessage) {
  WorkDir dir;
  dir.WriteFile(tb::sync::kServerAddressFile, "contest-server\n");
  ::unsetenv(tb::sync::kServerAddressVariable);
  EXPECT_EQ(OpenFrame(), nullptr);
  ::setenv(tb::sync::kServerAddressVariable, kDeadServer, 1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(Messages()[0].StartsWith(U(text::kServerAddressUnusable))) << Messages()[0];
  EXPECT_NE(Messages()[0].Find("server.txt"), wxNOT_FOUND);
  EXPECT_FALSE(dir.Exists(tb::kLastFile));
}

}  // namespace
