// Smooth noise for the synthetic textures and mask edges: value noise on a
// lattice that wraps around, so that a texture tiles seamlessly, and its
// fractal sum. Only +, -, *, / and floor: the same bits everywhere.
#pragma once

#include <cstdint>

namespace tb::dataset {

// Value noise in [0, 1] at (u, v) in [0, 1)^2 with `cells` lattice cells
// per side; wraps at the unit square.
double PeriodicNoise(uint64_t seed, double u, double v, int cells);

// Sum of `octaves` noise layers, each twice as fine and `gain` times as
// strong as the one before; normalised to [0, 1].
double Fbm(uint64_t seed, double u, double v, int cells, int octaves, double gain = 0.5);

// Distance from (u, v) to the nearest of a jittered grid of points (cells x
// cells, wrapping), and to the second nearest; in cell units.
struct CellDistance {
  double nearest = 0, second = 0;
  uint64_t id = 0;  // which point is nearest
};
CellDistance Cells(uint64_t seed, double u, double v, int cells);

// Smooth periodic wave in [0, 1] with period 1 (a smoothed triangle).
double Wave(double x);

inline double Clamp01(double x) {
  return x < 0 ? 0 : (x > 1 ? 1 : x);
}
inline double SmoothStep(double e0, double e1, double x) {
  double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

}  // namespace tb::dataset
