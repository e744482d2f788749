// The image files of a working directory: 267 source tiles (each in four
// rotations: the 1068 candidates), 12 masks (four rotations, plain and
// inverted: the 96 mask images) and the unique tiles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "data/result.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/png_decode.h"

namespace tb {

struct AssetReport {
  // One line per file that failed to load or does not match the others;
  // each such image is left empty (absent) with all its rotations.
  std::vector<std::string> problems;
  // Common size of the tiles and masks (the most frequent square size among
  // the files); 0 when none loaded.
  int side = 0;
};

std::string SourceTilePath(unsigned source);           // "original_tiles/%03d.png"
std::string MaskFilePath(unsigned shape, unsigned n);  // "original_masks/corner_%d.png", ...
std::string TargetTilePath(uint32_t tile);             // "unical/%u.png"

// Every image file of a dataset, in that order: the source tiles, the mask
// files, the unique tiles (267 + 12 + 8701 paths).
std::vector<std::string> DatasetImagePaths();

// The image of one asset file, named by its path in a dataset folder
// (SourceTilePath, MaskFilePath); empty when it cannot be had.
using AssetImageReader = std::function<RgbImage(const std::string& name)>;

// The candidates and masks made from the source tiles and mask files as
// `read` gives them: the common side, the problems, the rotations and the
// inverted masks. The one way the assets are made, whether the files come
// from a folder (LoadImageAssets) or from bytes held in memory (the
// browser page's core).
AssetReport MakeImageAssets(const AssetImageReader& read,
                            std::span<RgbImage, kCandidateCount> candidates,
                            std::span<RgbImage, kMaskCount> masks);

// MakeImageAssets on the files of folder `dir`, read by LoadImageQuietly.
AssetReport LoadImageAssets(const std::filesystem::path& dir,
                            std::span<RgbImage, kCandidateCount> candidates,
                            std::span<RgbImage, kMaskCount> masks);

// Unique tile `tile`. Fails when the file cannot be loaded, or when side is
// not 0 and the image is not side x side.
Result<RgbImage> LoadTargetImage(const std::filesystem::path& dir, uint32_t tile, int side);

// The same checks on an image of tile `tile` already decoded (empty when it
// could not be), with the same messages.
Result<RgbImage> CheckTargetImage(uint32_t tile, RgbImage image, int side);

// Largest size of an image file that is read; a PNG of kMaxImageSide on
// each side at 16 bits per sample fits many times over.
inline constexpr size_t kMaxImageFileBytes = size_t(256) << 20;

// One image file, decoded by DecodePng (png_decode.h) and never reported
// on. Only PNG content is decoded (whatever the file's name), and its size
// is read from the header before anything else. An empty image on failure,
// for any other format, and for a picture wider or higher than
// kMaxImageSide. Safe on any thread.
RgbImage LoadImageQuietly(const std::filesystem::path& path);

// The same on a file's bytes already read.
RgbImage DecodeImageQuietly(std::span<const uint8_t> file);

}  // namespace tb
