#include "cli/cli_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "data/local_files.h"
#include "data/path_text.h"
#include "data/safe_save.h"
#include "imaging/dataset.h"
#include "imaging/image_assets.h"
#include "imaging/png_encode.h"

namespace tb::cli {

std::unique_ptr<Dataset> LoadDatasetOrReport(const std::string& dir) {
  auto ds = LoadDataset(PathFromUtf8(dir));
  if (!ds) {
    std::fprintf(stderr, "error: %s\n", to_string(ds.failure()).c_str());
    return nullptr;
  }
  for (const auto& p : ds.value()->report.problems)
    std::fprintf(stderr, "warning: %s\n", p.c_str());
  return std::move(ds.value());
}

std::unique_ptr<RecordTable> LoadRecordTableOrReport(const std::string& dir,
                                                     const std::string& table) {
  const std::string path = table.empty() ? PathText(PathFromUtf8(dir) / kRecordFile) : table;
  auto bytes = ReadWholeFile(PathFromUtf8(path), kRecordTableBytes);
  if (!bytes) {
    std::fprintf(stderr, "error: %s\n", to_string(bytes.failure()).c_str());
    return nullptr;
  }
  auto out = std::make_unique<RecordTable>();
  const std::string& b = bytes.value();
  const size_t covered =
      DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, *out);
  if (covered < kTileCount)
    std::fprintf(stderr, "warning: %s holds %zu of %u records; the rest count as empty\n",
                 path.c_str(), covered, kTileCount);
  return out;
}

RgbImage ReadImageOrReport(const std::string& path) {
  RgbImage img = LoadImageQuietly(PathFromUtf8(path));
  if (img.empty()) std::fprintf(stderr, "error: cannot load image %s\n", path.c_str());
  return img;
}

bool WritePngOrReport(ImageView image, const std::string& path) {
  if (image.empty()) {
    std::fprintf(stderr, "error: nothing to write to %s (empty image)\n", path.c_str());
    return false;
  }
  const auto png = EncodePng(image);
  // Encoding comes first, so when it fails the save is never attempted and a file already at the
  // path stays as it was.
  if (!png || !SaveFileAtomically(PathFromUtf8(path),
                                  {reinterpret_cast<const uint8_t*>(png->data()), png->size()})) {
    std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

std::optional<uint8_t> ParseByte(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  int base = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
  const char* digits = base == 16 ? text.c_str() + 2 : text.c_str();
  // strtoul itself would take a sign and wrap a negative number round to a positive one, so a
  // leading sign is refused here. "0x56" reaches it as "56" in base 16 and gives 86; "010" is read
  // in base 10 and gives 10.
  if (*digits == '\0' || *digits == '-' || *digits == '+') return std::nullopt;
  unsigned long v = std::strtoul(digits, &end, base);
  if (errno != 0 || *end != '\0' || v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

}  // namespace tb::cli
