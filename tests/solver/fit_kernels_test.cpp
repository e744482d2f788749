// The fit's loops over every candidate lane (fit_kernels.h) against the
// same arithmetic one lane at a time, bit for bit: each lane's operations
// in their order, whatever the vector width. The generic vectors' copies
// and the WebAssembly build's own bodies (tests/wasm) run the same cases.
#include "solver/fit_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "solver/prepared_assets.h"

namespace tb::testing {
namespace {

constexpr size_t kLanes = solver::kCandidateLanes;

// (emscripten 3.1.6's C++ library has no std::bit_cast)
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

struct Lcg {
  uint32_t h = 12345;
  uint32_t next() { return h = h * 1664525u + 1013904223u; }
  // A float of many significant bits in [-range, range).
  float real(float range) { return (float(next() >> 8) / 8388608.0f - 1.0f) * range; }
};

}  // namespace

// Every byte value in every channel (the lanes run through them shifted per
// channel), points of several weights and residues, fractional colours
// beneath; the padding lanes included.
TEST(FitKernels, FitPointIsEachLanesFormula) {
  const size_t plane = 3 * kLanes;  // the planes apart, with room between
  std::vector<uint8_t> l(3 * plane);
  for (size_t c = 0; c < kLanes; ++c)
    for (size_t ch = 0; ch < 3; ++ch) l[ch * plane + c] = uint8_t(c * (ch + 1) + 7 * ch);
  Lcg rng;
  std::vector<float> x(kLanes), y(kLanes);
  for (const float p : {1.0f, 0.0f, 0.25f, 0.7071f, 1e-3f}) {
    for (int round = 0; round < 4; ++round) {
      const float r[3] = {rng.real(255), rng.real(255), rng.real(40)};
      const float z[3] = {rng.real(128) + 128, rng.real(128) + 128, float(rng.next() % 256)};
      solver::FitPoint(l.data(), plane, r, z, p, x.data(), y.data());
      for (size_t c = 0; c < kLanes; ++c) {
        const float dr = float(l[c]) - z[0], dg = float(l[plane + c]) - z[1],
                    db = float(l[2 * plane + c]) - z[2];
        const float twoP = 2 * p, p2 = p * p;
        ASSERT_EQ(Bits(x[c]), Bits(twoP * (r[0] * dr + r[1] * dg + r[2] * db))) << "lane " << c;
        ASSERT_EQ(Bits(y[c]), Bits(p2 * (dr * dr + dg * dg + db * db))) << "lane " << c;
      }
    }
  }
}

// Row counts that are and are not whole groups of rows, rows taken out of
// order and twice, weights of 0, 1 and fractions, gains starting at -inf
// (which stay so) and at values the sums round against.
TEST(FitKernels, MaskGainsAddsEachRowInTurn) {
  constexpr size_t kRows = 24;
  Lcg rng;
  std::vector<float> x(kRows * kLanes), y(kRows * kLanes);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = rng.real(5e4f);
    y[i] = rng.real(3e4f) + 3e4f;
  }
  const std::vector<uint32_t> order = {3, 0, 23, 7, 7, 12, 1, 19, 5, 22, 2, 9, 16};
  for (size_t count :
       {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{5}, size_t{8}, order.size()}) {
    std::vector<float> w(count);
    for (size_t k = 0; k < count; ++k) w[k] = k % 5 == 0 ? 1.0f : k % 5 == 1 ? 0.0f : rng.real(1);
    std::vector<float> gains(kLanes), expected(kLanes);
    for (size_t c = 0; c < kLanes; ++c)
      gains[c] = c % 97 == 0 ? -std::numeric_limits<float>::infinity() : rng.real(1e6f);
    expected = gains;
    for (size_t c = 0; c < kLanes; ++c)
      for (size_t k = 0; k < count; ++k) {
        const float wk = w[k], w2 = wk * wk;
        expected[c] += wk * x[order[k] * kLanes + c] - w2 * y[order[k] * kLanes + c];
      }
    solver::MaskGains(gains.data(), x.data(), y.data(), order.data(), w.data(), count);
    for (size_t c = 0; c < kLanes; ++c)
      ASSERT_EQ(Bits(gains[c]), Bits(expected[c])) << count << " rows, lane " << c;
  }
}

}  // namespace tb::testing
