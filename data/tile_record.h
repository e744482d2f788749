// The per-tile record: 16 bytes, the same in memory, in breaked.bin and on
// the wire. Multi-byte fields are little-endian in files and on the wire;
// record_table.cpp converts on big-endian hosts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tb {

inline constexpr uint32_t kTileCount = 8701;
inline constexpr uint32_t kLastTile = 8700;
inline constexpr uint32_t kSourceTileCount = 267;
inline constexpr uint32_t kCandidateCount = 1068;
inline constexpr uint16_t kLastRank = 1067;
inline constexpr uint32_t kMaskCount = 96;
inline constexpr uint32_t kMaskShapes = 3;
inline constexpr uint32_t kSlotCount = 4;
inline constexpr uint32_t kPermutationCount = 24;
inline constexpr uint32_t EmptyScore = 0x40000000;
inline constexpr uint32_t kDefaultTile = 249;

// Quadrant of a tile and, with it, candidate slot; clockwise from top-left.
enum Quadrant : int { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };

// One byte: bits 0-1 rotation, bits 2-4 set variant (bits 2-3 set, bit 4
// inverted), bits 5-7 shape. The byte's value is the mask image index.
struct MaskDescriptor {
  uint8_t value = 0;

  constexpr unsigned rotation() const { return value & 0x03u; }
  constexpr unsigned setVariant() const { return (value >> 2) & 0x07u; }
  constexpr unsigned set() const { return (value >> 2) & 0x03u; }
  constexpr bool inverted() const { return (value & 0x10u) != 0; }
  constexpr unsigned shape() const { return (value >> 5) & 0x07u; }

  constexpr void setRotation(unsigned r) { value = uint8_t((value & ~0x03u) | (r & 0x03u)); }
  constexpr void setSetVariant(unsigned v) {
    value = uint8_t((value & ~0x1Cu) | ((v & 0x07u) << 2));
  }
  constexpr void setShape(unsigned s) { value = uint8_t((value & ~0xE0u) | ((s & 0x07u) << 5)); }

  // Shapes 3..7 never come from the tool itself, but a stored record may
  // hold them. Such a descriptor is shown and used as shape 0 (its other
  // bits kept), so it can never index past the 96 mask images.
  constexpr unsigned usableShape() const { return shape() < kMaskShapes ? shape() : 0u; }
  constexpr unsigned maskIndex() const { return usableShape() * 32u + (value & 0x1Fu); }

  friend constexpr bool operator==(MaskDescriptor, MaskDescriptor) = default;
};

struct TileRecord {
  uint8_t head = 0;  // bits 0-1 layerCountIndex, bits 2-7 permutationIndex
  std::array<MaskDescriptor, 3> masks{};
  std::array<uint16_t, 4> ranks{};
  uint32_t score = EmptyScore;

  constexpr unsigned layerCountIndex() const { return head & 0x03u; }
  constexpr unsigned permutationIndex() const { return head >> 2; }
  constexpr void setLayerCountIndex(unsigned n) { head = uint8_t((head & ~0x03u) | (n & 0x03u)); }
  constexpr void setPermutationIndex(unsigned p) {
    head = uint8_t((head & 0x03u) | ((p & 0x3Fu) << 2));
  }

  // A rank above 1067 can only come from a damaged or foreign table; it is
  // kept as stored but shown and scored as rank 0.
  constexpr uint16_t usableRank(unsigned q) const {
    return ranks[q] <= kLastRank ? ranks[q] : uint16_t{0};
  }

  // True when every field lies in the ranges the tool itself writes.
  constexpr bool fieldsInRange() const {
    if (permutationIndex() >= kPermutationCount) return false;
    for (auto m : masks)
      if (m.shape() >= kMaskShapes) return false;
    for (auto r : ranks)
      if (r > kLastRank) return false;
    return true;
  }

  friend constexpr bool operator==(const TileRecord&, const TileRecord&) = default;
};

static_assert(sizeof(MaskDescriptor) == 1);
static_assert(sizeof(TileRecord) == 16);
static_assert(offsetof(TileRecord, masks) == 1);
static_assert(offsetof(TileRecord, ranks) == 4);
static_assert(offsetof(TileRecord, score) == 12);

inline constexpr TileRecord kEmptyRecord{};

}  // namespace tb
