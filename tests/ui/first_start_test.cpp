// The first start's model: what the download form accepts and how the
// fetch's progress reads.
#include "app/first_start.h"

#include <gtest/gtest.h>

namespace tb::app {
namespace {

TEST(FirstStart, FormTakesOnlyAnAddressServerTxtCanHoldAndAFolder) {
  struct Case {
    const char* address;
    const char* folder;
    const char* problem;  // nullptr: accepted
  };
  const Case cases[] = {
      {"192.168.1.10", "/home/u/Документы/tilebreaker", nullptr},
      {" 10.0.0.1 ", "d", nullptr},
      {"contest.example.org", "d", text::kBadAddress},
      {"10.0.0.1:5000", "d", text::kBadAddress},
      {"256.0.0.1", "d", text::kBadAddress},
      {"", "d", text::kBadAddress},
      {"10.0.0.1", "  ", text::kNoFolder},
  };
  for (const Case& c : cases) {
    const auto problem = CheckFetchForm({c.address, c.folder});
    EXPECT_EQ(problem.value_or(""), c.problem ? c.problem : "") << c.address << " " << c.folder;
  }
  EXPECT_EQ(DefaultFetchFolder("/home/u/Документы"), "/home/u/Документы/tilebreaker");
}

TEST(FirstStart, DownloadShowsItsShareAndTheTimeLeft) {
  using dataset::FetchStep;
  const ProgressLine start = DescribeFetchProgress({FetchStep::Download, 0, 80'000'000}, 0);
  EXPECT_EQ(start.percent, 0);
  EXPECT_EQ(start.text, "Загрузка: 0,0 из 80,0 МБ");
  // A quarter in 10 s: 30 s to go.
  const ProgressLine quarter =
      DescribeFetchProgress({FetchStep::Download, 20'000'000, 80'000'000}, 10);
  EXPECT_EQ(quarter.percent, 25);
  EXPECT_EQ(quarter.text, "Загрузка: 20,0 из 80,0 МБ, осталось около 30 с");
  // Resumed at 72 MB, 4 MB more in 10 s: 10 s to go. The 76 MB held are
  // not this try's pace (that would say 1 s).
  const ProgressLine resumed =
      DescribeFetchProgress({FetchStep::Download, 76'000'000, 80'000'000, 72'000'000}, 10);
  EXPECT_EQ(resumed.text, "Загрузка: 76,0 из 80,0 МБ, осталось около 10 с");
  // Nothing of this try's yet: no estimate.
  EXPECT_EQ(
      DescribeFetchProgress({FetchStep::Download, 72'000'000, 80'000'000, 72'000'000}, 5).text,
      "Загрузка: 72,0 из 80,0 МБ");
  // Steps without a measure pulse.
  EXPECT_EQ(DescribeFetchProgress({FetchStep::Rank, 0, 0}, 3).percent, -1);
  EXPECT_EQ(DescribeFetchProgress({FetchStep::Place, 10, 40}, 1).percent, 25);
}

}  // namespace
}  // namespace tb::app
