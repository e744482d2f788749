// BlockDistances (fast_evaluator.h) in WebAssembly SIMD. The generic
// vectors of block_distances.cpp are four registers wide here, and their
// per-lane square roots come out one lane at a time through memory; these
// are the same operations on one 128-bit register at a time: the squares
// summed as integers, converted to float exactly, f32x4.sqrt (correctly
// rounded, as the scalar and the x86 square roots), times 256 plus 0.5 in
// single precision, truncated.
#include <wasm_simd128.h>

#include "solver/fast_evaluator.h"

namespace tb::solver {
namespace {

static_assert(kBlockPixels == 16, "one block is one register per channel");
static_assert(kFastScoreShift == 8);

// The squared distances of 16 pixels in four registers of four pixels,
// from each channel's absolute differences: red and green interleaved in
// 16-bit lanes, blue in 32-bit ones, squared and added in pairs by
// i32x4.dot_i16x8_s (one instruction on x86; the blue's pairs add 0).
struct Squares {
  v128_t q[4];
};

inline Squares BlockSquares(const uint8_t* x, const uint8_t* y) {
  v128_t d[3];
  for (size_t ch = 0; ch < 3; ++ch) {
    const v128_t a = wasm_v128_load(x + ch * kBlockPixels);
    const v128_t b = wasm_v128_load(y + ch * kBlockPixels);
    d[ch] = wasm_v128_or(wasm_u8x16_sub_sat(a, b), wasm_u8x16_sub_sat(b, a));
  }
  // Pixels 0-7 and 8-15 as red, green byte pairs.
  const v128_t rg0 =
      wasm_i8x16_shuffle(d[0], d[1], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const v128_t rg1 =
      wasm_i8x16_shuffle(d[0], d[1], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  const v128_t rg[4] = {wasm_u16x8_extend_low_u8x16(rg0), wasm_u16x8_extend_high_u8x16(rg0),
                        wasm_u16x8_extend_low_u8x16(rg1), wasm_u16x8_extend_high_u8x16(rg1)};
  const v128_t z = wasm_i8x16_splat(0);
  const v128_t b[4] = {
      wasm_i8x16_shuffle(d[2], z, 0, 16, 16, 16, 1, 16, 16, 16, 2, 16, 16, 16, 3, 16, 16, 16),
      wasm_i8x16_shuffle(d[2], z, 4, 16, 16, 16, 5, 16, 16, 16, 6, 16, 16, 16, 7, 16, 16, 16),
      wasm_i8x16_shuffle(d[2], z, 8, 16, 16, 16, 9, 16, 16, 16, 10, 16, 16, 16, 11, 16, 16, 16),
      wasm_i8x16_shuffle(d[2], z, 12, 16, 16, 16, 13, 16, 16, 16, 14, 16, 16, 16, 15, 16, 16, 16)};
  Squares s;
  for (size_t j = 0; j < 4; ++j)
    s.q[j] = wasm_i32x4_add(wasm_i32x4_dot_i16x8(rg[j], rg[j]), wasm_i32x4_dot_i16x8(b[j], b[j]));
  return s;
}

// The bits of the float 2^23 + n are kFloatBase + n for an integer n in
// [0, 2^23).
constexpr int32_t kFloatBase = 0x4B000000;

// Four pixels' distances in 1/256, rounded: d * 256 + 0.5 truncated, as
// the generic code converts it. The sum is floored (for a positive number,
// its truncation) and 2^23 added, exactly (the distance is below 2^17), so
// that its bits are kFloatBase plus the integer: two instructions on x86,
// where the saturating conversion takes several.
inline v128_t DistancesPlusBase(v128_t q) {
  const v128_t d = wasm_f32x4_sqrt(wasm_f32x4_convert_i32x4(q));
  const v128_t rounded =
      wasm_f32x4_add(wasm_f32x4_mul(d, wasm_f32x4_splat(256.0f)), wasm_f32x4_splat(0.5f));
  return wasm_f32x4_add(wasm_f32x4_floor(rounded), wasm_f32x4_splat(8388608.0f));
}

// The block's 16 distances added into four lanes, each with 4 kFloatBase
// (wrapping; taken off once the lanes are summed).
inline v128_t BlockLanes(const uint8_t* x, const uint8_t* y) {
  const Squares s = BlockSquares(x, y);
  return wasm_i32x4_add(wasm_i32x4_add(DistancesPlusBase(s.q[0]), DistancesPlusBase(s.q[1])),
                        wasm_i32x4_add(DistancesPlusBase(s.q[2]), DistancesPlusBase(s.q[3])));
}

// What 16 pixels' kFloatBase add up to, modulo 2^32.
constexpr auto kBlockBase = int32_t(uint32_t(kFloatBase) * 16u);

// The sum of a block's four lanes, its bases taken off.
inline uint32_t Sum(v128_t v) {
  const v128_t pairs = wasm_i32x4_add(v, wasm_i32x4_shuffle(v, v, 2, 3, 0, 1));
  return uint32_t(wasm_i32x4_extract_lane(
             wasm_i32x4_add(pairs, wasm_i32x4_shuffle(pairs, pairs, 1, 0, 3, 2)), 0)) -
         uint32_t(kBlockBase);
}

}  // namespace

void BlockDistances(const uint8_t* a, const uint8_t* b, size_t count, uint32_t* sums) {
  constexpr size_t kBytes = 3 * kBlockPixels;
  size_t k = 0;
  // Two blocks at a time, their lanes folded together: V8 keeps two
  // blocks' registers without spilling, where four at a time spilled and
  // ran slower than one by one (runs of 4 and 8 blocks take a fifth less
  // time than four at a time, runs of 1 to 3 the same).
  for (; k + 2 <= count; k += 2) {
    const v128_t v0 = BlockLanes(a + k * kBytes, b + k * kBytes);
    const v128_t v1 = BlockLanes(a + (k + 1) * kBytes, b + (k + 1) * kBytes);
    const v128_t halves = wasm_i32x4_add(wasm_i32x4_shuffle(v0, v1, 0, 4, 1, 5),
                                         wasm_i32x4_shuffle(v0, v1, 2, 6, 3, 7));
    const v128_t both = wasm_i32x4_add(halves, wasm_i32x4_shuffle(halves, halves, 2, 3, 0, 1));
    sums[k] = uint32_t(wasm_i32x4_extract_lane(both, 0)) - uint32_t(kBlockBase);
    sums[k + 1] = uint32_t(wasm_i32x4_extract_lane(both, 1)) - uint32_t(kBlockBase);
  }
  if (k < count) sums[k] = Sum(BlockLanes(a + k * kBytes, b + k * kBytes));
}

}  // namespace tb::solver
