/*
 * Evaluates noise as pure functions of seed and position: each lattice corner or cell point is
 * hashed afresh on every call, so nothing is stored and calls may come in any order. Lattice
 * indices pass through Wrap before they are hashed, which makes opposite edges meet.
 */
#include "dataset/noise.h"

#include <cmath>

#include "dataset/prng.h"

namespace tb::dataset {

namespace {

int64_t Wrap(int64_t i, int cells) {
  // % keeps the sign of its left operand, so with 8 cells -1 gives -1 and then 7; without the
  // added term the neighbour left of cell 0 would not match the last cell.
  return ((i % cells) + cells) % cells;
}

double Fade(double t) {
  return t * t * (3 - 2 * t);
}

}  // namespace

double PeriodicNoise(uint64_t seed, double u, double v, int cells) {
  const double x = u * cells, y = v * cells;
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = int64_t(fx), iy = int64_t(fy);
  const double tx = Fade(x - fx), ty = Fade(y - fy);
  auto at = [&](int64_t dx, int64_t dy) {
    return LatticeValue(seed, Wrap(ix + dx, cells), Wrap(iy + dy, cells));
  };
  const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
  const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
  return top + (bottom - top) * ty;
}

double Fbm(uint64_t seed, double u, double v, int cells, int octaves, double gain) {
  double sum = 0, amplitude = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    // Doubling a whole cell count keeps each layer wrapping at 1: 4 cells and 3 octaves give 4, 8
    // and 16.
    sum += amplitude * PeriodicNoise(seed + uint64_t(o) * 7919, u, v, cells << o);
    total += amplitude;
    amplitude *= gain;
  }
  return sum / total;
}

CellDistance Cells(uint64_t seed, double u, double v, int cells) {
  const double x = u * cells, y = v * cells;
  const auto ix = int64_t(std::floor(x)), iy = int64_t(std::floor(y));
  CellDistance best{1e9, 1e9, 0};
  for (int64_t dy = -1; dy <= 1; ++dy)
    for (int64_t dx = -1; dx <= 1; ++dx) {
      const int64_t cx = ix + dx, cy = iy + dy;
      const uint64_t id = Hash64(seed, uint64_t(Wrap(cx, cells)), uint64_t(Wrap(cy, cells)));
      // The point stays within [0.15, 0.85) of its cell. cx is left unwrapped here so that
      // distances across the seam come out right, while the id uses the wrapped cell.
      const double px = double(cx) + 0.15 + 0.7 * double(id >> 40) * 0x1.0p-24;
      const double py = double(cy) + 0.15 + 0.7 * double((id >> 16) & 0xFFFFFF) * 0x1.0p-24;
      const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      if (d < best.nearest) {
        best.second = best.nearest;
        best.nearest = d;
        best.id = id;
      } else if (d < best.second) {
        best.second = d;
      }
    }
  return best;
}

double Wave(double x) {
  const double f = x - std::floor(x);
  const double tri = f < 0.5 ? 2 * f : 2 - 2 * f;
  return Fade(tri);
}

}  // namespace tb::dataset
