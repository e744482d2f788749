// The save in a real window (under Xvfb): with the contest server running
// it uploads the window's table and merges the server's; while its
// exchange waits, the window keeps handling commands, the save button is
// disabled and a second save is held back.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <cstdlib>
#include <functional>

#include "server/contest_server.h"
#include "server/score_verifier.h"
#include "sync/exchange_options.h"
#include "tests/support/fixture_dataset.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"

namespace tb::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Points the window's exchanges at the address for the test's lifetime.
class ServerSetting {
 public:
  explicit ServerSetting(const std::string& address) {
    ::setenv(sync::kServerAddressVariable, address.c_str(), 1);
  }
  ~ServerSetting() { ::setenv(sync::kServerAddressVariable, uitest::kDeadServer, 1); }
};

// Runs `action` once, `delay` after Start(), from inside whatever event
// dispatch is going on then.
class OneShot : public wxTimer {
 public:
  explicit OneShot(std::function<void()> action) : action_(std::move(action)) {}
  void Notify() override { action_(); }

 private:
  std::function<void()> action_;
};

wxWindow* SaveButton(BreakerFrame* frame) {
  return wxWindow::FindWindowByLabel(ui::Utf8("Сохранить"), frame);
}

void ClickSave(BreakerFrame* frame) {
  wxWindow* button = SaveButton(frame);
  ASSERT_NE(button, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

TEST(SaveWindow, SaveUploadsAndMergesWithTheServerRunning) {
  auto verifier = server::ScoreVerifier::Load(uitest::SharedFixture());
  ASSERT_TRUE(verifier.ok());
  const fs::path data = MakeTempDir("tb-sync-window-server");
  server::ServerOptions options;
  options.log = [](const std::string&) {};
  auto opened = server::ContestServer::Open(data, verifier.value(), options);
  ASSERT_TRUE(opened.ok());
  auto& server = *opened.value();
  const std::string address = TestAddress(210);
  ASSERT_TRUE(server.Start(address).ok());

  // Another contributor's work on tiles 5 (before the window starts) and 7
  // (while it runs).
  auto scored = [&](uint32_t tile, uint16_t rank) {
    TileRecord r;
    r.ranks = {rank, rank, rank, rank};
    r.score = verifier.value()->Score(tile, r);
    return r;
  };
  RecordTable other;
  FillEmpty(other);
  other[5] = scored(5, 2);
  const ContributorUuid otherUuid{{9, 9, 9, 9}};
  ASSERT_TRUE(sync::UploadRecords(address, otherUuid, other, QuickOptions(10s)).ok());

  {
    uitest::WorkDir dir;
    ServerSetting setting(address);
    BreakerFrame* frame = uitest::OpenFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(uitest::Messages().empty()) << "the start-up download succeeded";
    EXPECT_EQ(frame->RecordTable[5], other[5]) << "merged at start-up";

    other[7] = scored(7, 1);
    ASSERT_TRUE(sync::UploadRecords(address, otherUuid, other, QuickOptions(10s)).ok());
    const TileRecord shown = frame->RecordTable[frame->CurrentTile];
    ASSERT_LT(shown.score, EmptyScore) << "the first refresh scored the current tile";

    ClickSave(frame);

    EXPECT_TRUE(uitest::Messages().empty());
    EXPECT_EQ(frame->RecordTable[7], other[7]) << "merged by the save";
    RecordTable served;
    const auto bytes = server.CurrentTable();
    DecodeRecordTable(bytes, served);
    EXPECT_EQ(served[frame->CurrentTile], shown) << "the window's record reached the server";
    EXPECT_EQ(dir.Read("breaked.bin").size(), kRecordTableBytes);
    uitest::CloseFrame(frame);
  }
  server.Stop();
  fs::remove_all(data);
}

TEST(SaveWindow, CommandsGoOnButASecondSaveIsHeldBackDuringTheExchange) {
  const std::string address = TestAddress(211);
  RecordTable served;
  FillEmpty(served);
  served[3].ranks = {4, 4, 4, 4};
  served[3].score = 17;
  // Every answer comes only after a second: the upload and the download
  // each keep the save waiting.
  FakeServer fake(address, {PauseFor(1000ms), SendBytes(OkAnswer(TableBytes(served)))});
  ASSERT_TRUE(fake.ok());

  uitest::WorkDir dir;
  BreakerFrame* frame = uitest::OpenFrame();
  ASSERT_NE(frame, nullptr);
  uitest::ClearMessages();
  ServerSetting setting(address);
  const uint32_t tileBefore = frame->CurrentTile;

  // The running application's event loop, which the save's waits yield to.
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);

  bool fired = false, buttonDisabled = false;
  double secondSaveSeconds = -1;
  OneShot during([&] {
    fired = true;
    buttonDisabled = !SaveButton(frame)->IsEnabled();
    const auto start = std::chrono::steady_clock::now();
    ClickSave(frame);  // disabled or not, the handler must not save again
    secondSaveSeconds = SecondsSince(start);
    wxCommandEvent next(wxEVT_BUTTON, frame->NextTileButton->GetId());
    next.SetEventObject(frame->NextTileButton);
    frame->NextTileButton->GetEventHandler()->ProcessEvent(next);
  });
  during.StartOnce(300);

  ClickSave(frame);

  EXPECT_TRUE(fired) << "a timer ran while the exchange waited";
  EXPECT_TRUE(buttonDisabled);
  EXPECT_GE(secondSaveSeconds, 0.0);
  EXPECT_LT(secondSaveSeconds, 0.5) << "the second save returned at once";
  EXPECT_EQ(frame->CurrentTile, tileBefore + 1) << "the tile command ran during the save";
  EXPECT_TRUE(SaveButton(frame)->IsEnabled());
  EXPECT_TRUE(uitest::Messages().empty());
  EXPECT_EQ(frame->RecordTable[3], served[3]);
  const auto requests = fake.Requests();
  ASSERT_EQ(requests.size(), 2u) << "one upload and one download, no second save";
  EXPECT_EQ(requests[0].rfind("POST / HTTP/1.0\r\n", 0), 0u);
  EXPECT_EQ(requests[1].rfind("GET / HTTP/1.0\r\n", 0), 0u);
  uitest::CloseFrame(frame);
}

TEST(SaveWindow, StallingServerEndsInBothMessagesWithinTheTimeouts) {
  // Stalls after the status line of every answer: the upload succeeds
  // only if it never waits for a body; the download must give up.
  const std::string address = TestAddress(212);
  FakeServer fake(address,
                  {SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 139216\r\n\r\nabc"), HoldOpen()});
  ASSERT_TRUE(fake.ok());
  uitest::WorkDir dir;
  // Start-up: the download waits 10 s for the body, then says so.
  ServerSetting setting(address);
  const auto start = std::chrono::steady_clock::now();
  BreakerFrame* frame = uitest::OpenFrame();
  ASSERT_NE(frame, nullptr);
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 40.0);
  ASSERT_EQ(uitest::Messages().size(), 1u);
  EXPECT_EQ(uitest::Messages()[0], ui::Utf8(sync::kDownloadFailedMessage));
  uitest::CloseFrame(frame);
}

}  // namespace
}  // namespace tb::testing
