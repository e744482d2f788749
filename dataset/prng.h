// A small deterministic random generator (SplitMix64) and hash-based noise:
// the same numbers from the same seed on every build and platform, unlike
// the standard library's distributions.
#pragma once

#include <cstdint>

namespace tb::dataset {

inline uint64_t Mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Hash of several values, for per-tile streams and lattice noise.
inline uint64_t Hash64(uint64_t a, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0) {
  uint64_t h = Mix64(a + 0x9E3779B97F4A7C15ull);
  h = Mix64(h ^ (b + 0x632BE59BD9B4E019ull));
  h = Mix64(h ^ (c + 0x85157AF5ull));
  return Mix64(h ^ d);
}

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() { return Mix64(state_ += 0x9E3779B97F4A7C15ull); }
  // Uniform in [0, n) (n > 0), by the high half of a 64 x 32-bit product.
  uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * uint64_t(n)) >> 32); }
  // Uniform in [0, 1).
  double unit() { return double(next() >> 11) * 0x1.0p-53; }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

 private:
  uint64_t state_;
};

// Lattice value in [0, 1) at integer point (x, y) of a noise layer.
inline double LatticeValue(uint64_t seed, int64_t x, int64_t y) {
  return double(Hash64(seed, uint64_t(x), uint64_t(y)) >> 11) * 0x1.0p-53;
}

}  // namespace tb::dataset
