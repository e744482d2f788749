/*
 * Lays out the candidate and mask images for the search, as padded blocks at full size and as
 * planar samples on a coarse grid. PrepareAssets picks the grid's stride, and Build makes the
 * copies first, then derives the per-point and per-block tables from them, walking only the images
 * that fit. An image that does not fit keeps its index with an empty copy. PreparedCache holds one
 * result under a mutex and hands out shared pointers, so a result replaced by another size lives
 * on while a caller holds it.
 */
#include "solver/prepared_assets.h"

#include <algorithm>

namespace tb::solver {
namespace {

bool Fits(ImageView v, int side) {
  return !v.empty() && v.width == side && v.height == side;
}

std::shared_ptr<PreparedAssets> Build(const AssetViews& a, int side, int stride) {
  auto p = std::make_shared<PreparedAssets>();
  p->side = side;
  p->pixels = size_t(side) * size_t(side);
  // Rounded up: a side of 10 has 100 pixels, which take 7 blocks with 12 pixels of padding.
  p->blocks = (p->pixels + kBlockPixels - 1) / kBlockPixels;
  p->candidates.resize(kCandidateCount);
  p->masks.resize(kMaskCount);
  p->stride = stride;
  // Rounded up to agree with SamplePlanar's loops: side 100 at stride 3 samples 0, 3, ..., 99,
  // which is 34 per side.
  const size_t perSide = size_t((side + p->stride - 1) / p->stride);
  p->samples = perSide * perSide;
  p->sampleWords = (p->samples + 63) / 64;
  p->sampledCandidates.resize(kCandidateCount);
  p->sampledMasks.resize(kMaskCount);
  p->sampledMaskFull.resize(kMaskCount);
  p->blockShown.assign(kMaskCount, std::vector<uint8_t>(p->blocks, 0));
  p->blockFull.assign(kMaskCount, std::vector<uint8_t>(p->blocks, 0));
  for (uint16_t c = 0; c < kCandidateCount; ++c) {
    if (!Fits(a.candidates[c], side)) continue;
    p->candidates[c] = ToBlocks(a.candidates[c], p->blocks);
    p->sampledCandidates[c] = SamplePlanar(ToPlanar(a.candidates[c]), side, p->stride);
    p->usableCandidates.push_back(c);
  }
  for (uint8_t m = 0; m < kMaskCount; ++m) {
    if (!Fits(a.masks[m], side)) continue;
    p->masks[m] = ToBlocks(a.masks[m], p->blocks);
    p->sampledMasks[m] = SamplePlanar(ToPlanar(a.masks[m]), side, p->stride);
    p->usableMasks.push_back(m);
  }
  p->candidateUsable.assign(kCandidateCount, 0);
  p->byPoint.assign(3 * p->samples * kCandidateLanes, 0);
  for (uint16_t c : p->usableCandidates) {
    p->candidateUsable[c] = 0xFF;
    const uint8_t* v = p->sampledCandidates[c].data();
    // j runs through all three planes, so it equals ch * samples + i. The values of all candidates
    // at one point and channel end up side by side.
    for (size_t j = 0; j < 3 * p->samples; ++j) p->byPoint[j * kCandidateLanes + c] = v[j];
  }
  p->maskWeights.assign(kMaskCount * p->samples, 0.f);
  for (uint8_t m : p->usableMasks) {
    const uint8_t* v = p->sampledMasks[m].data();
    for (size_t i = 0; i < p->samples; ++i) {
      const int sum = v[i] + v[p->samples + i] + v[2 * p->samples + i];
      p->maskWeights[m * p->samples + i] = float(sum) / (3 * 255.f);
    }
  }
  for (uint8_t m : p->usableMasks) {
    Bitmap full(p->sampleWords, 0);
    const uint8_t* v = p->sampledMasks[m].data();
    const size_t n = p->samples;
    for (size_t i = 0; i < n; ++i) {
      // The smallest channel is 255 only when all three are, so 255, 255, 254 leaves the bit
      // clear. Point 70 is bit 6 of word 1.
      const uint8_t least = std::min({v[i], v[n + i], v[2 * n + i]});
      const uint64_t bit = uint64_t{1} << (i % 64);
      if (least == 255) full[i / 64] |= bit;
    }
    p->sampledMaskFull[m] = std::move(full);
    // Padding pixels are black, so a partial last block is never full.
    const uint8_t* bytes = p->masks[m].data();
    for (size_t block = 0; block < p->blocks; ++block) {
      const uint8_t* first = bytes + block * 3 * kBlockPixels;
      const uint8_t* last = first + 3 * kBlockPixels;
      p->blockShown[m][block] = std::any_of(first, last, [](uint8_t x) { return x != 0; });
      p->blockFull[m][block] = std::all_of(first, last, [](uint8_t x) { return x == 255; });
    }
  }
  return p;
}

}  // namespace

std::vector<uint8_t> SamplePlanar(const std::vector<uint8_t>& planar, int side, int stride) {
  const size_t n = size_t(side) * size_t(side);
  std::vector<uint8_t> out;
  for (int ch = 0; ch < 3; ++ch)
    for (int y = 0; y < side; y += stride)
      for (int x = 0; x < side; x += stride)
        out.push_back(planar[size_t(ch) * n + size_t(y) * size_t(side) + size_t(x)]);
  return out;
}

std::vector<uint8_t> ToPlanar(ImageView v) {
  const size_t n = v.pixels();
  std::vector<uint8_t> out(3 * n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = v.rgb[3 * i];
    out[n + i] = v.rgb[3 * i + 1];
    out[2 * n + i] = v.rgb[3 * i + 2];
  }
  return out;
}

std::vector<uint8_t> ToBlocks(ImageView v, size_t blocks) {
  std::vector<uint8_t> out(3 * kBlockPixels * blocks, 0);
  for (size_t i = 0; i < v.pixels(); ++i) {
    // Pixel 21 is the sixth of block 1: its red lands at 48 + 5 = 53, its green at 69 and its blue
    // at 85.
    uint8_t* block = out.data() + i / kBlockPixels * 3 * kBlockPixels + i % kBlockPixels;
    for (size_t ch = 0; ch < 3; ++ch) block[ch * kBlockPixels] = v.rgb[3 * i + ch];
  }
  return out;
}

std::shared_ptr<const PreparedAssets> PrepareAssets(const AssetViews& assets, int side) {
  if (side <= 0) return nullptr;
  // About 1024 grid points: enough to tell candidates apart, four times
  // cheaper than every pixel of a 64 x 64 tile.
  const int stride = std::max(1, side / 32);
  // The stride is at least 1 here: a side of 20 divides to 0, which would stop SamplePlanar's
  // loops from advancing.
  return Build(assets, side, stride);
}

std::shared_ptr<const PreparedAssets> PreparedCache::get(const AssetViews& assets, int side) {
  std::lock_guard lock(mutex_);
  // Only the side is compared, so `assets` is not looked at when the size matches. Building under
  // the lock makes a second caller wait and share the result.
  if (!prepared_ || prepared_->side != side) prepared_ = PrepareAssets(assets, side);
  return prepared_;
}

}  // namespace tb::solver
