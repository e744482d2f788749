/*
 * Picks the files of a folder by extension, then chooses each one's decoder by its first eight
 * bytes. Whatever lacks the PNG signature is tried as BMP, so a PNG named .bmp still loads.
 */
#include "dataset/sheet_images.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "data/path_text.h"
#include "data/safe_save.h"
#include "dataset/bmp_image.h"
#include "imaging/image_assets.h"

namespace tb::dataset {

namespace {

namespace fs = std::filesystem;

// A BMP of the largest sides at 32 bits per pixel, with room for its headers.
constexpr size_t kMaxBmpBytes = size_t(kMaxImageSide) * size_t(kMaxImageSide) * 4 + 65536;

std::string LowerExtension(const fs::path& p) {
  std::string ext = PathText(p.extension());
  // Changes only A to Z, so the result does not vary with the locale.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return ext;
}

bool StartsAsPng(const fs::path& path) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  uint8_t head[8];
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened or is shorter than eight bytes also gives false; LoadSheetImage
  // then goes on to ReadWholeFile, whose failure is passed on.
  return in.read(reinterpret_cast<char*>(head), sizeof head) &&
         std::memcmp(head, kSignature, sizeof head) == 0;
}

}  // namespace

Result<std::vector<fs::path>> ListSheetImages(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return Failure{Error::NotFound, PathText(dir) + " (not a folder)"};
  std::vector<fs::path> files;
  fs::directory_iterator it(dir, ec), end;
  // The error_code form reports a failed step through ec, which ends the loop, instead of
  // throwing.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string ext = LowerExtension(it->path());
    if ((ext == ".png" || ext == ".bmp") && it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) return Failure{Error::ReadFailed, PathText(dir) + ": " + ec.message()};
  // Directory order is unspecified. Sorting fixes the order in which CutSourceCells meets the
  // cells, and so which of several repeats it keeps.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return PathText(a.filename()) < PathText(b.filename());
  });
  return files;
}

Result<RgbImage> LoadSheetImage(const fs::path& path) {
  const Failure unreadable{Error::ReadFailed,
                           PathText(path) + " (not a PNG image nor an uncompressed BMP image)"};
  if (StartsAsPng(path)) {
    RgbImage img = LoadImageQuietly(path);
    if (img.empty()) return unreadable;
    return img;
  }
  auto bytes = ReadWholeFile(path, kMaxBmpBytes);
  if (!bytes) return bytes.failure();
  const std::string& b = bytes.value();
  auto bmp = DecodeBmp({reinterpret_cast<const uint8_t*>(b.data()), b.size()});
  if (!bmp) return unreadable;
  return std::move(*bmp);
}

}  // namespace tb::dataset
