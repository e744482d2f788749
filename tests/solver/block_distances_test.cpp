// The search's per-block distance sums (BlockDistances) against the
// formula in scalar code: each pixel's distance, the square root of its
// squared distance in single precision, in 1/256, rounded, summed per
// block. The generic vectors' copies and the WebAssembly build's own body
// (tests/wasm) run the same cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "solver/fast_evaluator.h"

namespace tb::testing {
namespace {

constexpr size_t kBytes = 3 * solver::kBlockPixels;

uint32_t PixelDistance(int dr, int dg, int db) {
  return uint32_t(std::sqrt(float(dr * dr + dg * dg + db * db)) * 256.0f + 0.5f);
}

}  // namespace

// Each block's sum against the formula, pixel by pixel in scalar code:
// every difference from 0 to 255 in every channel, the largest distance
// included. Blocks are summed four at a time and the rest one by one, so
// runs of several lengths start at several blocks.
TEST(BlockDistances, FollowTheFormula) {
  constexpr size_t kBlocks = 64;
  std::vector<uint8_t> a(kBytes * kBlocks), b(a.size());
  uint32_t seed = 7;
  for (size_t i = 0; i < a.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    a[i] = uint8_t(i % 256);
    b[i] = i < a.size() / 4 ? uint8_t(255 - a[i]) : uint8_t(seed >> 24);
  }
  std::fill(a.begin(), a.begin() + kBytes, uint8_t{0});
  std::fill(b.begin(), b.begin() + kBytes, uint8_t{255});
  std::vector<uint32_t> expected(kBlocks);
  for (size_t k = 0; k < kBlocks; ++k) {
    const uint8_t* x = a.data() + k * kBytes;
    const uint8_t* y = b.data() + k * kBytes;
    for (size_t p = 0; p < solver::kBlockPixels; ++p) {
      int q = 0;
      for (size_t ch = 0; ch < 3; ++ch) {
        const int d = int(x[ch * solver::kBlockPixels + p]) - int(y[ch * solver::kBlockPixels + p]);
        q += d * d;
      }
      expected[k] += uint32_t(std::sqrt(float(q)) * 256.0f + 0.5f);
    }
  }
  EXPECT_EQ(expected[0], uint32_t(std::sqrt(float(3 * 255 * 255)) * 256.0f + 0.5f) * 16);
  const struct {
    size_t first, count;
  } runs[] = {{0, kBlocks}, {0, 1}, {1, 3}, {5, 6}, {9, 7}, {2, kBlocks - 3}};
  for (const auto& run : runs) {
    std::vector<uint32_t> sums(run.count);
    solver::BlockDistances(a.data() + run.first * kBytes, b.data() + run.first * kBytes, run.count,
                           sums.data());
    for (size_t k = 0; k < run.count; ++k)
      EXPECT_EQ(sums[k], expected[run.first + k])
          << "block " << run.first + k << " of the run from " << run.first;
  }
}

// Every triple of channel sizes of difference, each with either sign and
// between bytes anywhere in 0..255: one call per red size, its 65536 pixels
// every green and blue size, in blocks four at a time and, over a few
// blocks again, one by one. The squares' sum takes every value it can,
// the largest (3 * 255^2) included.
TEST(BlockDistances, EveryTripleOfDifferences) {
  constexpr size_t kPixels = 256 * 256, kBlocks = kPixels / solver::kBlockPixels;
  std::vector<uint8_t> a(kBytes * kBlocks), b(a.size());
  std::vector<uint32_t> expected(kBlocks), sums(kBlocks);
  uint32_t h = 1;
  for (int dr = 0; dr < 256; ++dr) {
    std::fill(expected.begin(), expected.end(), 0u);
    for (size_t j = 0; j < kPixels; ++j) {
      const int sizes[3] = {dr, int(j >> 8), int(j & 255)};
      const size_t k = j / solver::kBlockPixels, p = j % solver::kBlockPixels;
      for (size_t ch = 0; ch < 3; ++ch) {
        h = h * 1664525u + 1013904223u;
        const int d = sizes[ch], low = int((h >> 8) % uint32_t(256 - d));
        const bool up = (h >> 31) != 0;
        a[k * kBytes + ch * solver::kBlockPixels + p] = uint8_t(up ? low + d : low);
        b[k * kBytes + ch * solver::kBlockPixels + p] = uint8_t(up ? low : low + d);
      }
      expected[k] += PixelDistance(sizes[0], sizes[1], sizes[2]);
    }
    solver::BlockDistances(a.data(), b.data(), kBlocks, sums.data());
    for (size_t k = 0; k < kBlocks; ++k)
      ASSERT_EQ(sums[k], expected[k]) << "red " << dr << ", block " << k;
    solver::BlockDistances(a.data() + 5 * kBytes, b.data() + 5 * kBytes, 3, sums.data());
    for (size_t k = 0; k < 3; ++k)
      ASSERT_EQ(sums[k], expected[5 + k]) << "red " << dr << ", block " << 5 + k;
  }
}

}  // namespace tb::testing
