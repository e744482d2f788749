/*
 * Derives every pixel and table entry from its indices alone, so a test can call the same function
 * again to learn what a file holds. WriteFixtureDataset sends the generated images through
 * WritePng and fills the nearest table in memory before saving it. Failures are thrown, so a test
 * does not go on with a partial directory.
 */
#include "tests/support/fixture_dataset.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "data/nearest_table.h"
#include "data/safe_save.h"
#include "imaging/image_assets.h"
#include "imaging/png_encode.h"

namespace tb::testing {

namespace {

// Unsigned wraparound does the mixing. The third argument keeps uses apart: source tiles pass 1
// and targets 2, so equal numbers draw from different sequences.
uint8_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 2654435761u ^ (b + 0x9E3779B9u) * 40503u ^ (c * 2246822519u);
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  return uint8_t(h >> 24);
}

}  // namespace

RgbImage FixtureSourceTile(unsigned s, int side) {
  RgbImage img(side, side);
  for (size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = Hash(s, uint32_t(i), 1);
  return img;
}

RgbImage FixtureMask(unsigned shape, unsigned n, int side) {
  RgbImage img(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // Mostly the top-left area, with a per-set edge; values 0..255.
      int v = shape == 0   ? (x + y < side / 2 ? 255 : 0)
              : shape == 1 ? (x + y < side ? 255 : 0)
                           : (y < side / 2 ? 255 : 0);
      // Set 1 stays pure 0 and 255. Later sets add noise of at most 255 / n, so 63 for n = 4, and
      // the modulo keeps the sum within a byte.
      if (n > 1) v = (v + Hash(shape, n, uint32_t(y * side + x)) / int(n)) % 256;
      for (int c = 0; c < 3; ++c) img.rgb[size_t((y * side + x) * 3 + c)] = uint8_t(v);
    }
  return img;
}

RgbImage FixtureTarget(uint32_t t, int side) {
  RgbImage img(side, side);
  for (size_t i = 0; i < img.rgb.size(); ++i) img.rgb[i] = Hash(t, uint32_t(i), 2);
  return img;
}

// Tile 1, slot 2, rank 3 gives 21 + 13 + 202 = 236.
uint16_t FixtureNearest(uint32_t t, unsigned q, unsigned r) {
  // 7 is coprime with 1068, so r -> (7r + offset) mod 1068 is a permutation.
  return uint16_t((7u * r + t * 13u + q * 101u) % kCandidateCount);
}

void WritePng(const std::filesystem::path& path, const RgbImage& image) {
  std::filesystem::create_directories(path.parent_path());
  const auto png = EncodePng(image.view());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (png) out.write(png->data(), std::streamsize(png->size()));
  // Closed before the check, so that an error in flushing the last bytes shows in the stream's
  // state.
  out.close();
  if (!png || !out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFixtureDataset(const std::filesystem::path& dir, const FixtureOptions& o) {
  for (unsigned s = 0; s < kSourceTileCount; ++s)
    WritePng(dir / SourceTilePath(s), FixtureSourceTile(s, o.side));
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned n = 1; n <= 4; ++n)
      WritePng(dir / MaskFilePath(shape, n), FixtureMask(shape, n, o.side));
  // A range reaching past kLastTile is cut there, and a first above the last writes no targets.
  for (uint32_t t = o.firstTarget; t <= o.lastTarget && t <= kLastTile; ++t)
    WritePng(dir / TargetTilePath(t), FixtureTarget(t, o.side));
  if (o.writeNearest) {
    std::vector<uint8_t> bytes(kNearestTableBytes);
    for (uint32_t t = 0; t < kTileCount; ++t)
      for (unsigned q = 0; q < 4; ++q)
        for (unsigned r = 0; r < kCandidateCount; ++r) {
          uint16_t c = FixtureNearest(t, q, r);
          // NearestIndex counts entries, so the factor 2 makes it a byte offset; the low byte goes
          // first.
          size_t at = 2 * NearestIndex(t, q, r);
          bytes[at] = uint8_t(c);
          bytes[at + 1] = uint8_t(c >> 8);
        }
    if (!SaveFileAtomically(dir / "nearest.bin", bytes))
      throw std::runtime_error("cannot write nearest.bin");
  }
}

std::filesystem::path MakeTempDir(const char* prefix) {
  // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds the
  // final name.
  std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

}  // namespace tb::testing
