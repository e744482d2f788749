// A small but complete working directory for tests: all 267 source tiles
// and 12 masks as tiny PNGs, a full-size nearest.bin, and the unique tiles
// of a chosen range. Deterministic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "imaging/image_view.h"

namespace tb::testing {

struct FixtureOptions {
  int side = 4;                 // tile and mask size
  uint32_t firstTarget = 0;     // unique tiles written: [firstTarget, lastTarget]
  uint32_t lastTarget = 300;
  bool writeNearest = true;
};

// Pixels of source tile s (rotation 0), mask file (shape, n 1..4) and
// unique tile t, as the fixture writes them.
RgbImage FixtureSourceTile(unsigned s, int side);
RgbImage FixtureMask(unsigned shape, unsigned n, int side);
RgbImage FixtureTarget(uint32_t t, int side);

// Candidate at rank r of tile t, slot q in the fixture's nearest.bin: a
// permutation of 0..1067 for every (t, q).
uint16_t FixtureNearest(uint32_t t, unsigned q, unsigned r);

void WriteFixtureDataset(const std::filesystem::path& dir, const FixtureOptions& options = {});

// Writes an RGB PNG (creating parent folders).
void WritePng(const std::filesystem::path& path, const RgbImage& image);

// A fresh empty directory under the system's temp dir; removed by the caller.
std::filesystem::path MakeTempDir(const char* prefix);

}  // namespace tb::testing
