#include "imaging/image_assets.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <string_view>
#include <utility>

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

// The portable anymap formats (P1..P6) give their size in a short text
// header, and their loader fills whatever data is missing: a 20-byte file
// would decode to a picture of any size it claims. Such a claim is refused
// before anything is decoded.
bool ClaimsOversizedAnymap(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[512];
  in.read(head, sizeof head);
  const std::string_view h(head, size_t(in.gcount()));
  if (h.size() < 2 || h[0] != 'P' || h[1] < '1' || h[1] > '6') return false;
  size_t i = 2;
  for (int field = 0; field < 2; ++field) {
    // White space, and "#" comments up to the end of their line.
    while (i < h.size()) {
      if (h[i] == '#') {
        while (i < h.size() && h[i] != '\n') ++i;
      } else if (std::isspace(static_cast<unsigned char>(h[i]))) {
        ++i;
      } else {
        break;
      }
    }
    long value = 0;
    for (; i < h.size() && std::isdigit(static_cast<unsigned char>(h[i])); ++i)
      if ((value = value * 10 + (h[i] - '0')) > kMaxImageSide) return true;
  }
  return false;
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

wxImage LoadImageQuietly(const std::filesystem::path& path) {
  EnsureImageHandlers();
  wxLogNull quiet;
  wxImage img;
  if (!wxFileName::FileExists(wxString::FromUTF8(path.string()))) return img;
  if (ClaimsOversizedAnymap(path)) return img;
  if (!img.LoadFile(wxString::FromUTF8(path.string()), wxBITMAP_TYPE_ANY, -1)) return wxImage();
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
    for (unsigned k = 0; k < 16; ++k) InvertImage(masks[32 * shape + 16 + k], masks[32 * shape + k]);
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
