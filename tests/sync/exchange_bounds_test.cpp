// How long an exchange may hold the caller: refused and silent addresses,
// a server that trickles its answer, the bounded address loop, and how the
// caller's thread spends the waits.
#include <gtest/gtest.h>

#include <atomic>

#include "sync/exchange_options.h"
#include "sync/http_exchange.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

using namespace std::chrono_literals;

// Both calls may wait 5 s, yet together they must end within 4 s, so neither can have sat out its
// timeout.
TEST(ExchangeBounds, RefusedConnectionFailsAtOnce) {
  const std::string address = TestAddress(80);  // nothing listens here
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sync::UploadRecords(address, {}, PatternTable(), QuickOptions(5s)).ok());
  EXPECT_FALSE(sync::DownloadRecords(address, QuickOptions(5s)).ok());
  EXPECT_LT(SecondsSince(start), 4.0);
}

// Runs once for each direction, as upload and download must both give up. The lower bound sits
// just under the 0.5 s timeout to allow for timer rounding.
TEST(ExchangeBounds, SilentAddressHoldsForTheWaitTimeoutThenFails) {
  const std::string address = TestAddress(81);
  SilentListener silent(address);
  ASSERT_TRUE(silent.ok());
  for (bool upload : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = upload
                        ? sync::UploadRecords(address, {}, PatternTable(), QuickOptions(500ms)).ok()
                        : sync::DownloadRecords(address, QuickOptions(500ms)).ok();
    const double seconds = SecondsSince(start);
    EXPECT_FALSE(ok);
    EXPECT_GE(seconds, 0.45) << "the connection attempt waits its timeout";
    EXPECT_LT(seconds, 6.0);
  }
}

TEST(ExchangeBounds, TricklingServerIsCutAtTheExchangeDeadline) {
  // Each byte comes well within the wait timeout, so only the deadline of
  // the whole exchange ends it.
  const std::string address = TestAddress(82);
  AnswerScript script{SendBytes("HTTP/1.0 200 OK\r\n")};
  // 400 pauses of 50 ms would trickle for 20 s, far past the deadline, and the bytes never
  // complete the headers.
  for (int i = 0; i < 400; ++i) {
    script.push_back(SendBytes("x"));
    script.push_back(PauseFor(50ms));
  }
  FakeServer server(address, script);
  ASSERT_TRUE(server.ok());
  // The 2 s wait is longer than both the 50 ms gaps and the 1 s deadline, so an end near 1 s can
  // only come from the deadline.
  auto options = QuickOptions(2s);
  options.deadline = 1s;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sync::DownloadRecords(address, options).ok());
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 6.0);
}

TEST(ExchangeBounds, AddressThatNeverResolvesIsTriedAFewTimesThenFails) {
  int calls = 0;
  auto options = QuickOptions();
  // Stands in for the real lookup and counts the tries, so no name server is asked.
  options.resolve = [&](const std::string& host) -> std::optional<sync::Ipv4Address> {
    EXPECT_EQ(host, "contest.invalid");
    ++calls;
    return std::nullopt;
  };
  auto got = sync::DownloadRecords("contest.invalid", options);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), Error::NotFound);
  EXPECT_EQ(calls, sync::kAddressTries);
  // These two bounds guard the constant itself: at least one retry, but not an endless loop.
  EXPECT_GE(sync::kAddressTries, 2);
  EXPECT_LE(sync::kAddressTries, 5);
}

TEST(ExchangeBounds, AddressResolvedOnALaterTryIsUsed) {
  const std::string address = TestAddress(83);
  FakeServer server(address, {SendBytes(OkAnswer(TableBytes(PatternTable())))});
  ASSERT_TRUE(server.ok());
  int calls = 0;
  auto options = QuickOptions();
  options.resolve = [&](const std::string& host) -> std::optional<sync::Ipv4Address> {
    // The first call fails and the second goes to the real resolver, so the exchange has to carry
    // on after a failed try.
    if (++calls < 2) return std::nullopt;
    return sync::ResolveIpv4(host);
  };
  EXPECT_TRUE(sync::DownloadRecords(address, options).ok());
  EXPECT_EQ(calls, 2);
}

TEST(ExchangeBounds, DispatchModeKeepsDispatchingWhileTheServerIsSlow) {
  const std::string address = TestAddress(84);
  // Both downloads below use this one server, each meeting the 400 ms pause before its answer.
  FakeServer server(address, {PauseFor(400ms), SendBytes(OkAnswer(TableBytes(PatternTable())))});
  ASSERT_TRUE(server.ok());
  // Atomic, so the count holds whichever thread runs the callback.
  std::atomic<int> dispatched{0};
  auto options = QuickOptions(5s);

  // The blocking run comes first to show that the slow answer succeeds without dispatching; only
  // the second run feeds the counter.
  options.mode = sync::WaitMode::Blocking();
  EXPECT_TRUE(sync::DownloadRecords(address, options).ok());

  options.mode = sync::WaitMode::DispatchEvents([&] { ++dispatched; });
  EXPECT_TRUE(sync::DownloadRecords(address, options).ok());
  // Five is a low floor: a client that dispatched only once before or after the wait would miss
  // it.
  EXPECT_GE(dispatched, 5) << "events dispatched throughout a 0.4 s wait";
}

TEST(ExchangeBounds, AddressPauseDispatchesEventsToo) {
  std::atomic<int> dispatched{0};
  auto options = QuickOptions();
  options.mode = sync::WaitMode::DispatchEvents([&] { ++dispatched; });
  // The resolver fails immediately and no connection is made, so the pauses between tries are the
  // time in which events can be dispatched.
  options.addressPause = 200ms;
  options.resolve = [](const std::string&) -> std::optional<sync::Ipv4Address> {
    return std::nullopt;
  };
  EXPECT_FALSE(sync::DownloadRecords("nowhere.invalid", options).ok());
  EXPECT_GE(dispatched, 5);
}

}  // namespace
}  // namespace tb::testing
