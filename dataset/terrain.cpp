/*
 * Paints one square texture from an index and a seed. MakeTerrainTile draws the tile's parameters,
 * palette shift, gamma and grain seed from one random stream, then asks a texture function for a
 * palette position and a brightness at each pixel. The position is clamped, bent by gamma and
 * looked up in the four-stop palette, and grain is added last. Since the stream is shared, adding,
 * removing or reordering a draw changes all values drawn after it, and so the tiles made from
 * existing seeds.
 */
#include "dataset/terrain.h"

#include <array>
#include <cmath>

#include "dataset/noise.h"
#include "dataset/prng.h"

namespace tb::dataset {

namespace {

struct Color {
  double r, g, b;
};

Color Mix(Color a, Color b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Color Scale(Color c, double k) {
  return {c.r * k, c.g * k, c.b * k};
}

using Palette = std::array<Color, 4>;

// Piecewise-linear colour ramp over four stops, t in [0, 1].
Color Ramp(const Palette& p, double t) {
  // For example t = 0.5 becomes 1.5: segment 1, halfway between stops 1 and 2. At t = 1 the
  // segment is held at 2 with fraction 1, which gives the last stop without reading past it.
  t = Clamp01(t) * 3;
  const int i = t >= 3 ? 2 : int(t);
  return Mix(p[size_t(i)], p[size_t(i) + 1], t - i);
}

// kNames, kPalettes and kTextures are indexed by the same kind, so a new or moved kind must change
// in all three.
const char* const kNames[kTerrainKinds] = {"grass", "sand",  "water",  "rock",   "snow",
                                           "dirt",  "swamp", "cobble", "gravel", "lava"};

const Palette kPalettes[kTerrainKinds] = {
    {{{34, 64, 22}, {58, 104, 34}, {92, 140, 48}, {150, 170, 70}}},          // grass
    {{{170, 140, 90}, {200, 172, 116}, {222, 198, 146}, {238, 220, 178}}},   // sand
    {{{14, 40, 86}, {26, 70, 128}, {52, 110, 170}, {190, 220, 240}}},        // water
    {{{64, 62, 60}, {98, 96, 92}, {132, 128, 122}, {170, 166, 158}}},        // rock
    {{{176, 188, 206}, {206, 214, 228}, {230, 236, 244}, {250, 252, 255}}},  // snow
    {{{58, 38, 22}, {94, 64, 38}, {124, 90, 58}, {160, 126, 90}}},           // dirt
    {{{30, 44, 30}, {52, 66, 36}, {78, 84, 44}, {40, 70, 72}}},              // swamp
    {{{82, 76, 72}, {120, 104, 92}, {150, 126, 104}, {176, 160, 140}}},      // cobble
    {{{86, 80, 72}, {118, 110, 98}, {148, 140, 126}, {184, 176, 160}}},      // gravel
    {{{30, 18, 14}, {60, 30, 20}, {200, 70, 16}, {255, 190, 60}}},           // lava
};

struct Params {
  uint64_t seed;
  int cells;         // coarse noise scale
  double angle;      // direction of ripples
  double frequency;  // ripple or stone count
  double contrast;
};

// Texture value in [0, 1] (palette position) and a brightness factor.
struct Sample {
  double t;
  double shade = 1.0;
};

// The weights add up to 1.05 with the offset; MakeTerrainTile clamps what goes over 1.
Sample Grass(const Params& p, double u, double v) {
  double base = Fbm(p.seed, u, v, p.cells, 4);
  double blades = PeriodicNoise(p.seed + 1, u, v, 32);
  double streak = PeriodicNoise(p.seed + 2, u, v * 0.25, 16);
  return {0.15 + 0.55 * base + 0.2 * blades + 0.15 * streak};
}

Sample Sand(const Params& p, double u, double v) {
  double warp = Fbm(p.seed, u, v, p.cells, 3);
  double along = u * std::cos(p.angle) + v * std::sin(p.angle);
  // The noise shifts the phase of the wave, which bends the otherwise straight ripples.
  double ripples = Wave(along * p.frequency + 0.6 * warp);
  return {0.25 + 0.4 * warp + 0.3 * ripples * p.contrast};
}

Sample Water(const Params& p, double u, double v) {
  double warp = Fbm(p.seed, u, v, p.cells, 3);
  double along = u * std::cos(p.angle) + v * std::sin(p.angle);
  double waves = Wave(along * p.frequency + 1.5 * warp);
  double t = 0.2 + 0.35 * warp + 0.3 * waves;
  if (waves > 0.93 && warp > 0.45) t = 0.95;  // glints on the crests
  return {t};
}

Sample Rock(const Params& p, double u, double v) {
  CellDistance c = Cells(p.seed, u, v, int(p.frequency));
  // The two distances are nearly equal on the border between cells, so crack falls to 0 there and
  // the shade to 0.4.
  double crack = SmoothStep(0.0, 0.12, c.second - c.nearest);
  // The top 20 bits of the cell's id, scaled by 2^-20, give each stone one constant value in [0,
  // 1).
  double face = double(c.id >> 44) * 0x1.0p-20;
  double grain = Fbm(p.seed + 3, u, v, p.cells * 2, 3);
  return {0.2 + 0.35 * face + 0.4 * grain, 0.4 + 0.6 * crack};
}

Sample Snow(const Params& p, double u, double v) {
  double drift = Fbm(p.seed, u, v, p.cells, 4);
  double t = 0.35 + 0.5 * drift;
  // On a 4096 grid each pixel tests a lattice point of its own for sides up to 4096, so the
  // sparkles stay pixel-sized.
  if (LatticeValue(p.seed + 5, int64_t(u * 4096), int64_t(v * 4096)) > 0.985) t = 1.0;
  return {t};
}

Sample Dirt(const Params& p, double u, double v) {
  double soil = Fbm(p.seed, u, v, p.cells, 5);
  CellDistance c = Cells(p.seed + 7, u, v, int(p.frequency));
  double pebble = 1.0 - SmoothStep(0.18, 0.26, c.nearest);
  // The id's top bit is 0 or 1, so only cells that have it set show a pebble.
  return {0.15 + 0.6 * soil + 0.3 * pebble * double(c.id >> 63)};
}

Sample Swamp(const Params& p, double u, double v) {
  double mud = Fbm(p.seed, u, v, p.cells, 4);
  double pools = SmoothStep(0.52, 0.58, Fbm(p.seed + 9, u, v, 3, 3));
  // Pools land above 0.9, near the last palette stop, while mud keeps to the lower ones; the jump
  // gives a sharp shore.
  return {pools > 0.5 ? 0.8 + 0.2 * pools : 0.1 + 0.55 * mud};
}

Sample Cobble(const Params& p, double u, double v) {
  CellDistance c = Cells(p.seed, u, v, int(p.frequency));
  double mortar = SmoothStep(0.04, 0.14, c.second - c.nearest);
  double stone = double(c.id >> 44) * 0x1.0p-20;
  double dome = 1.0 - 0.5 * c.nearest;
  return {mortar < 0.5 ? 0.05 : 0.3 + 0.6 * stone, (0.55 + 0.45 * mortar) * dome};
}

Sample Gravel(const Params& p, double u, double v) {
  CellDistance c = Cells(p.seed, u, v, int(p.frequency) * 2);
  double stone = double(c.id >> 44) * 0x1.0p-20;
  double edge = SmoothStep(0.0, 0.1, c.second - c.nearest);
  return {0.1 + 0.85 * stone, 0.6 + 0.4 * edge};
}

Sample Lava(const Params& p, double u, double v) {
  CellDistance c = Cells(p.seed, u, v, int(p.frequency));
  double crack = 1.0 - SmoothStep(0.0, 0.1, c.second - c.nearest);
  double crust = Fbm(p.seed + 11, u, v, p.cells, 3);
  // Cracks start at 0.72, among the glowing stops, and crust is scaled to the dark ones.
  return {crack > 0.3 ? 0.6 + 0.4 * crack : 0.35 * crust};
}

using Texture = Sample (*)(const Params&, double, double);
const Texture kTextures[kTerrainKinds] = {Grass, Sand,  Water,  Rock,   Snow,
                                          Dirt,  Swamp, Cobble, Gravel, Lava};

// Rounds to nearest and saturates: snow's blue of 255 can be brightened to about 314, which would
// wrap in a plain cast.
uint8_t ToByte(double x) {
  x = std::floor(x + 0.5);
  return uint8_t(x < 0 ? 0 : (x > 255 ? 255 : x));
}

}  // namespace

const char* TerrainKindName(unsigned index) {
  return kNames[index % kTerrainKinds];
}

RgbImage MakeTerrainTile(unsigned index, int side, uint64_t seed) {
  const unsigned kind = index % kTerrainKinds;
  // Hashes the index rather than the kind, so tiles 0 and 10 are both grass but draw different
  // parameters.
  Rng rng(Hash64(seed, 0x7E77A1, index));
  Params p;
  p.seed = rng.next();
  p.cells = 2 + int(rng.below(4));
  p.angle = rng.range(0, 3.14159265358979);
  p.frequency = 3 + rng.below(5);
  p.contrast = rng.range(0.5, 1.0);

  // Each tile shifts its palette a little: brightness, warmth and contrast.
  Palette palette = kPalettes[kind];
  const double brightness = rng.range(0.82, 1.12);
  // Braced initialisers are evaluated left to right, which keeps the order of these three draws
  // fixed.
  const Color tint{rng.range(0.9, 1.1), rng.range(0.9, 1.1), rng.range(0.9, 1.1)};
  for (auto& c : palette)
    c = {c.r * brightness * tint.r, c.g * brightness * tint.g, c.b * brightness * tint.b};
  const double gamma = rng.range(0.75, 1.3);
  const uint64_t grainSeed = rng.next();

  RgbImage img(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const double u = (x + 0.5) / side, v = (y + 0.5) / side;
      Sample s = kTextures[kind](p, u, v);
      // Must come before pow, which gives NaN for a negative base and a fractional exponent. Gamma
      // 0.75 lifts 0.5 to about 0.59, and 1.3 lowers it to about 0.41.
      double t = Clamp01(s.t);
      t = std::pow(t, gamma);
      Color c = Scale(Ramp(palette, t), s.shade);
      // One value for all three channels varies brightness, not hue; added after the shade, it is
      // as strong in dark cracks as elsewhere.
      const double grain = 8.0 * (LatticeValue(grainSeed, x, y) - 0.5);
      uint8_t* px = img.rgb.data() + (size_t(y) * size_t(side) + size_t(x)) * 3;
      px[0] = ToByte(c.r + grain);
      px[1] = ToByte(c.g + grain);
      px[2] = ToByte(c.b + grain);
    }
  return img;
}

}  // namespace tb::dataset
