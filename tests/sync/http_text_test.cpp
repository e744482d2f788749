// The texts of HTTP read by the server and both clients: one reading each.
#include "sync/http_text.h"

#include <gtest/gtest.h>

namespace tb::sync {
namespace {

TEST(HttpText, ContentLengthIsDigitsOnly) {
  using Kind = ContentLength::Kind;
  // Blanks around the number are dropped, but not inside it. The largest 64-bit value still fits
  // and one more is TooLarge, kept apart from Malformed; for both of these, bytes must be 0.
  const std::tuple<const char*, Kind, uint64_t> cases[] = {
      {"139216", Kind::Bytes, 139216},
      {" 0\t", Kind::Bytes, 0},
      {"18446744073709551615", Kind::Bytes, UINT64_MAX},
      {"18446744073709551616", Kind::TooLarge, 0},
      {"99999999999999999999999", Kind::TooLarge, 0},
      {"", Kind::Malformed, 0},
      {"-1", Kind::Malformed, 0},
      {"+1", Kind::Malformed, 0},
      {"12 34", Kind::Malformed, 0},
      {"0x10", Kind::Malformed, 0},
  };
  for (const auto& [value, kind, bytes] : cases) {
    const ContentLength got = ParseContentLength(value);
    EXPECT_EQ(got.kind, kind) << value;
    EXPECT_EQ(got.bytes, bytes) << value;
  }
}

TEST(HttpText, ContentRangeReadsWhatIsWritten) {
  // The writer takes first, count and total, while the text holds an inclusive last: 100 + 900 - 1
  // = 999.
  const auto range = ParseContentRange(ContentRangeValue(100, 900, 1000));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, 100u);
  EXPECT_EQ(range->last, 999u);
  EXPECT_EQ(range->total, 1000u);
  EXPECT_EQ(ContentRangeValue(0, 1, 1), "bytes 0-0/1");
  EXPECT_EQ(UnsatisfiedRangeValue(7), "bytes */7");
  // A star as the total means the size is unknown, which is valid here; a star in place of the
  // range, as in the first bad text below, is not.
  EXPECT_EQ(ParseContentRange(" bytes 5-9/* ")->total, std::nullopt);
  for (const char* bad : {"bytes */7", "bytes 9-5/10", "bytes 5-/10", "bytes 5", "items 0-1/2",
                          "bytes -1-2/3", "bytes 0-1/x", ""})
    EXPECT_FALSE(ParseContentRange(bad)) << bad;
}

TEST(HttpText, RangeAsksForAPartTheWholeOrNothingServable) {
  using Kind = RangeAsked::Kind;
  constexpr uint64_t kSize = 1000;
  // The numbers are the first byte and the count. With 1000 bytes, "-10" means the last ten, so
  // 1000 - 10 = 990; "990-5000" is cut at byte 999, leaving 10. An unknown unit or a list of
  // ranges falls back to the whole, whereas a bad or unreachable single range is Unsatisfiable.
  const std::tuple<std::optional<std::string_view>, Kind, uint64_t, uint64_t> cases[] = {
      {std::nullopt, Kind::Whole, 0, 0},
      {"bytes=0-9", Kind::Part, 0, 10},
      {"bytes=100-", Kind::Part, 100, 900},
      {"bytes=-10", Kind::Part, 990, 10},
      {"bytes=-5000", Kind::Part, 0, 1000},
      {"bytes=990-5000", Kind::Part, 990, 10},
      {"bytes=999-", Kind::Part, 999, 1},
      {"items=0-9", Kind::Whole, 0, 0},
      {"bytes=0-1,5-6", Kind::Whole, 0, 0},
      {"bytes=1000-", Kind::Unsatisfiable, 0, 0},
      {"bytes=5-2", Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", Kind::Unsatisfiable, 0, 0},
      {"bytes=abc", Kind::Unsatisfiable, 0, 0},
      {"bytes=a-b", Kind::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999-", Kind::Unsatisfiable, 0, 0},
  };
  for (const auto& [header, kind, first, count] : cases) {
    const RangeAsked got = ReadRange(header, kSize);
    EXPECT_EQ(got.kind, kind) << header.value_or("(none)");
    EXPECT_EQ(got.first, first) << header.value_or("(none)");
    EXPECT_EQ(got.count, count) << header.value_or("(none)");
  }
  // An empty resource has no last byte, so even a suffix range can't be served.
  EXPECT_EQ(ReadRange("bytes=-1", 0).kind, Kind::Unsatisfiable);
  EXPECT_EQ(RangeFrom(100), "bytes=100-");
}

}  // namespace
}  // namespace tb::sync
