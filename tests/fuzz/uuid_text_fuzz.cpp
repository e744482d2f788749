// "uuid.txt" as anyone may have left it: the parse, its round trip through
// the text form, and the load, which must never rewrite an existing file.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "data/contributor_uuid.h"
#include "data/local_files.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

namespace {

std::string ReadBack(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = tb::ParseContributorUuid(text);

  // The tool's own form always parses, and to the same identity.
  if (text.size() >= tb::kUuidTextLength &&
      tb::IsCanonicalUuidText(text.substr(0, tb::kUuidTextLength))) {
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(tb::FormatContributorUuid(*parsed) == Upper(text.substr(0, tb::kUuidTextLength)));
  }
  if (parsed) {
    const std::string canonical = tb::FormatContributorUuid(*parsed);
    FUZZ_CHECK(tb::IsCanonicalUuidText(canonical));
    const auto again = tb::ParseContributorUuid(canonical);
    FUZZ_CHECK(again.has_value() && *again == *parsed);
  }

  // The load from a directory gives the parse's verdict and leaves the
  // file as it was, malformed or not.
  static const std::filesystem::path dir = tb::testing::MakeTempDir("tb-fuzz-uuid");
  const std::filesystem::path file = dir / tb::kUuidFile;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
  }
  const auto loaded = tb::LoadContributorUuid(dir);
  if (parsed) {
    FUZZ_CHECK(loaded.ok() && !loaded.value().created && loaded.value().uuid == *parsed);
  } else {
    FUZZ_CHECK(!loaded.ok() && loaded.error() == tb::Error::Malformed);
  }
  FUZZ_CHECK(ReadBack(file) == text);
  return 0;
}
