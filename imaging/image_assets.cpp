#include "imaging/image_assets.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "data/safe_save.h"
#include "imaging/image_ops.h"

namespace tb {

namespace {

const char* const kShapeNames[3] = {"corner", "diagonal", "half"};

std::string SizeText(const RgbImage& img) {
  return std::to_string(img.width) + "x" + std::to_string(img.height);
}

struct Loaded {
  std::string name;  // path relative to the directory, for messages
  RgbImage* slot;    // rotation 0 image
};

// Width and height from a PNG file's header, read before anything is
// decoded; nothing when the bytes do not start as a PNG does.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(std::span<const uint8_t> file) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 24) return std::nullopt;
  const unsigned char* head = file.data();
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](int at) {
    return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
           uint32_t(head[at + 3]);
  };
  return std::pair{be32(16), be32(20)};
}

}  // namespace

std::string SourceTilePath(unsigned source) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "original_tiles/%03u.png", source);
  return buf;
}

std::string MaskFilePath(unsigned shape, unsigned n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "original_masks/%s_%u.png", kShapeNames[shape % 3], n);
  return buf;
}

std::string TargetTilePath(uint32_t tile) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "unical/%u.png", tile);
  return buf;
}

std::vector<std::string> DatasetImagePaths() {
  std::vector<std::string> paths;
  paths.reserve(kSourceTileCount + 12 + kTileCount);
  for (unsigned s = 0; s < kSourceTileCount; ++s) paths.push_back(SourceTilePath(s));
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned n = 1; n <= 4; ++n) paths.push_back(MaskFilePath(shape, n));
  for (uint32_t t = 0; t < kTileCount; ++t) paths.push_back(TargetTilePath(t));
  return paths;
}

RgbImage LoadImageQuietly(const std::filesystem::path& path) {
  // A regular file only: a pipe or a device of that name could block the
  // read forever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  auto file = ReadWholeFile(path, kMaxImageFileBytes);
  if (!file) return {};
  const std::string& bytes = file.value();
  return DecodeImageQuietly({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

RgbImage DecodeImageQuietly(std::span<const uint8_t> file) {
  if (file.size() > kMaxImageFileBytes) return {};
  // Only PNG content is decoded, and its size is checked before decoding.
  const auto size = PngSize(file);
  if (!size || size->first > kMaxImageSide || size->second > kMaxImageSide) return {};
  auto image = DecodePng(file);
  if (!image) return {};
  return std::move(image).value();
}

AssetReport LoadImageAssets(const std::filesystem::path& dir,
                            std::span<RgbImage, kCandidateCount> candidates,
                            std::span<RgbImage, kMaskCount> masks) {
  return MakeImageAssets([&dir](const std::string& name) { return LoadImageQuietly(dir / name); },
                         candidates, masks);
}

AssetReport MakeImageAssets(const AssetImageReader& read,
                            std::span<RgbImage, kCandidateCount> candidates,
                            std::span<RgbImage, kMaskCount> masks) {
  AssetReport report;
  std::vector<Loaded> files;
  for (unsigned s = 0; s < kSourceTileCount; ++s)
    files.push_back({SourceTilePath(s), &candidates[4 * s]});
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned n = 1; n <= 4; ++n)
      files.push_back({MaskFilePath(shape, n), &masks[32 * shape + 4 * (n - 1)]});

  std::map<std::pair<int, int>, int> sizes;
  for (auto& f : files) {
    *f.slot = read(f.name);
    if (!f.slot->empty() && f.slot->width == f.slot->height)
      ++sizes[{f.slot->width, f.slot->height}];
  }
  int most = 0;
  for (auto& [size, count] : sizes)
    if (count > most) {
      most = count;
      report.side = size.first;
    }

  // A file that failed, is not square or differs from the common size is
  // reported and left out: the kernels read every image at one layout.
  for (auto& f : files) {
    if (f.slot->empty()) {
      report.problems.push_back(f.name + ": cannot load");
    } else if (f.slot->width != report.side || f.slot->height != report.side) {
      report.problems.push_back(f.name + ": " + SizeText(*f.slot) + ", expected " +
                                std::to_string(report.side) + "x" + std::to_string(report.side));
      *f.slot = RgbImage();
    }
  }

  // Each rotation is made from the previous one.
  auto rotate = [](RgbImage* first) {
    for (int r = 1; r < 4; ++r) first[r] = RotateCounterClockwise(first[r - 1].view());
  };
  for (unsigned s = 0; s < kSourceTileCount; ++s) rotate(&candidates[4 * s]);
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned n = 0; n < 4; ++n) rotate(&masks[32 * shape + 4 * n]);
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned k = 0; k < 16; ++k)
      masks[32 * shape + 16 + k] = InvertImage(masks[32 * shape + k].view());
  return report;
}

Result<RgbImage> LoadTargetImage(const std::filesystem::path& dir, uint32_t tile, int side) {
  return CheckTargetImage(tile, LoadImageQuietly(dir / TargetTilePath(tile)), side);
}

Result<RgbImage> CheckTargetImage(uint32_t tile, RgbImage img, int side) {
  std::string name = TargetTilePath(tile);
  if (img.empty()) return Failure{Error::NotFound, name + ": cannot load"};
  if (side != 0 && (img.width != side || img.height != side))
    return Failure{Error::BadValue, name + ": " + SizeText(img) + ", expected " +
                                        std::to_string(side) + "x" + std::to_string(side)};
  return img;
}

}  // namespace tb
