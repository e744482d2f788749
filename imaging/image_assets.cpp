#include "imaging/image_assets.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <utility>

#include "data/path_text.h"
#include "imaging/wx_image_ops.h"

namespace tb {

namespace {

const char* const kShapeNames[3] = {"corner", "diagonal", "half"};

std::string SizeText(const wxImage& img) {
  return std::to_string(img.GetWidth()) + "x" + std::to_string(img.GetHeight());
}

struct Loaded {
  std::string name;  // path relative to the directory, for messages
  wxImage* slot;     // rotation 0 image
};

// Width and height from a PNG file's header, read before anything is
// decoded; nothing when the file does not start as a PNG does.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const std::filesystem::path& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char head[24];
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return std::nullopt;
  auto be32 = [&](int at) {
    return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 |
           uint32_t(head[at + 3]);
  };
  return std::pair{be32(16), be32(20)};
}

}  // namespace

void EnsureImageHandlers() {
  static bool done = false;
  if (!done) {
    wxInitAllImageHandlers();
    done = true;
  }
}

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

wxImage LoadImageQuietly(const std::filesystem::path& path) {
  EnsureImageHandlers();
  wxLogNull quiet;
  wxImage img;
  if (!wxFileName::FileExists(wxString::FromUTF8(PathText(path)))) return img;
  // Only PNG content is handed to the library: its decoders of other
  // formats crash on malformed files (a division by zero in the anymap
  // loader from a 38-byte file). The size is checked before decoding.
  const auto size = PngSize(path);
  if (!size || size->first > kMaxImageSide || size->second > kMaxImageSide) return img;
  if (!img.LoadFile(wxString::FromUTF8(PathText(path)), wxBITMAP_TYPE_PNG, -1)) return wxImage();
  if (img.GetWidth() > kMaxImageSide || img.GetHeight() > kMaxImageSide) return wxImage();
  return img;
}

AssetReport LoadImageAssets(const std::filesystem::path& dir,
                            std::span<wxImage, kCandidateCount> candidates,
                            std::span<wxImage, kMaskCount> masks) {
  AssetReport report;
  std::vector<Loaded> files;
  for (unsigned s = 0; s < kSourceTileCount; ++s)
    files.push_back({SourceTilePath(s), &candidates[4 * s]});
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned n = 1; n <= 4; ++n)
      files.push_back({MaskFilePath(shape, n), &masks[32 * shape + 4 * (n - 1)]});

  std::map<std::pair<int, int>, int> sizes;
  for (auto& f : files) {
    *f.slot = LoadImageQuietly(dir / f.name);
    if (f.slot->IsOk() && f.slot->GetWidth() == f.slot->GetHeight())
      ++sizes[{f.slot->GetWidth(), f.slot->GetHeight()}];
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
    if (!f.slot->IsOk()) {
      report.problems.push_back(f.name + ": cannot load");
    } else if (f.slot->GetWidth() != report.side || f.slot->GetHeight() != report.side) {
      report.problems.push_back(f.name + ": " + SizeText(*f.slot) + ", expected " +
                                std::to_string(report.side) + "x" + std::to_string(report.side));
      *f.slot = wxImage();
    }
  }

  auto rotate = [](wxImage* first) {
    for (int r = 1; r < 4; ++r)
      first[r] = first[r - 1].IsOk() ? first[r - 1].Rotate90(false) : wxImage();
  };
  for (unsigned s = 0; s < kSourceTileCount; ++s) rotate(&candidates[4 * s]);
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned n = 0; n < 4; ++n) rotate(&masks[32 * shape + 4 * n]);
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned k = 0; k < 16; ++k)
      InvertImage(masks[32 * shape + 16 + k], masks[32 * shape + k]);
  return report;
}

Result<wxImage> LoadTargetImage(const std::filesystem::path& dir, uint32_t tile, int side) {
  std::string name = TargetTilePath(tile);
  wxImage img = LoadImageQuietly(dir / name);
  if (!img.IsOk()) return Failure{Error::NotFound, name + ": cannot load"};
  if (side != 0 && (img.GetWidth() != side || img.GetHeight() != side))
    return Failure{Error::BadValue, name + ": " + SizeText(img) + ", expected " +
                                        std::to_string(side) + "x" + std::to_string(side)};
  return img;
}

}  // namespace tb
