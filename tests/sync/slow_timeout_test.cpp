// The product's own download timeout against an address that never
// answers the connection attempt: about 10 s, then failure.
#include <gtest/gtest.h>

#include "sync/sync_client.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

TEST(SlowTimeout, DownloadToASilentAddressGivesUpAfterTenSeconds) {
  const std::string address = TestAddress(250);
  SilentListener silent(address);
  ASSERT_TRUE(silent.ok());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sync::DownloadRecords(address, sync::WaitMode::Blocking()).ok());
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 30.0);
}

}  // namespace
}  // namespace tb::testing
