// "last" as anyone may have left it: whatever it holds, the tile to open
// is a real tile, and a plain number of a real tile opens that tile.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "data/local_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

namespace {

// The number a text plainly means: optional blanks, then decimal digits up
// to the end or to a non-digit; nothing (-1) for anything else.
long long PlainNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i == s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
  long long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 1'000'000) return -1;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const uint32_t tile = tb::ParseLastTile(text);
  FUZZ_CHECK(tile <= tb::kLastTile);
  const long long plain = PlainNumber(text);
  if (plain >= 0 && plain <= tb::kLastTile) FUZZ_CHECK(tile == uint32_t(plain));
  if (plain > tb::kLastTile) FUZZ_CHECK(tile == tb::kDefaultTile);

  // The file gives the same tile as its text (the load reads a bounded
  // prefix, which holds any number the tool could have written).
  static const std::filesystem::path dir = tb::testing::MakeTempDir("tb-fuzz-last");
  {
    std::ofstream out(dir / tb::kLastFile, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
  }
  const uint32_t loaded = tb::LoadLastTile(dir);
  FUZZ_CHECK(loaded <= tb::kLastTile);
  if (size <= 4096) FUZZ_CHECK(loaded == tile);
  return 0;
}
