// What the server program checks before it serves: a dataset with missing
// images is refused, with the problems listed, unless the operator allows
// it explicitly.
#include <gtest/gtest.h>

#include "tests/reliability/reliability_support.h"

namespace tb::reliability {
namespace {

TEST(StartupChecks, IncompleteDatasetIsRefusedUnlessAllowed) {
  // The test dataset has unique tiles 0..60 only.
  ServerLaunch launch = FreshLaunch("127.0.3.50");
  launch.allowIncompleteAssets = false;
  ServerProcess refused;
  ASSERT_FALSE(refused.Start(launch, std::chrono::seconds(60)));
  const std::string log = refused.Log();
  EXPECT_NE(log.find("unical/61.png"), std::string::npos) << log;
  EXPECT_NE(log.find("8640 tiles have no target image"), std::string::npos) << log;
  EXPECT_NE(log.find("--allow-incomplete-assets"), std::string::npos) << log;
  EXPECT_FALSE(Accepts(launch.address));

  launch.allowIncompleteAssets = true;
  ServerProcess allowed;
  ASSERT_TRUE(allowed.Start(launch)) << allowed.Log();
  EXPECT_TRUE(Download(launch.address).ok());
  EXPECT_EQ(allowed.Stop(), 0);
}

}  // namespace
}  // namespace tb::reliability
