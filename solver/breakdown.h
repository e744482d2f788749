// A tile's breakdown as the search sees it: the layer count, the masks and
// the candidate of each layer. Which slot a layer takes follows from the
// masks, and every slot's list holds every candidate, so any choice of
// candidates is a record: the ranks are where the candidates stand in their
// slots' lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "data/nearest_table.h"
#include "data/tile_record.h"
#include "imaging/image_view.h"
#include "imaging/tile_composite.h"

namespace tb::solver {

struct Breakdown {
  unsigned sel = 0;                  // layer count - 1
  std::array<uint8_t, 3> masks{};    // mask index of layers 1..3 (unused: 0)
  std::array<uint16_t, 4> layers{};  // candidate of layers 0..3 (unused: 0)
  friend bool operator==(const Breakdown&, const Breakdown&) = default;
};

struct BreakdownHash {
  size_t operator()(const Breakdown& b) const;
};

// Where each candidate stands in each slot's list of one tile.
class RankLookup {
 public:
  explicit RankLookup(TileRows rows);
  // kNoRank when the candidate is not in the list (a damaged table).
  static constexpr uint16_t kNoRank = 0xFFFF;
  uint16_t rank(unsigned slot, uint16_t candidate) const { return ranks_[slot][candidate]; }

 private:
  std::array<std::array<uint16_t, kCandidateCount>, kSlotCount> ranks_{};
};

// The record of a breakdown (score not set: EmptyScore); nothing when a
// candidate is missing from its slot's list.
std::optional<TileRecord> ToRecord(const Breakdown& b, const RankLookup& ranks);

// The breakdown a record stands for, read through the tile's rows of the
// ranking.
Breakdown FromRecord(TileRows rows, const TileRecord& record);
inline Breakdown FromRecord(const NearestTable& nearest, uint32_t tile, const TileRecord& record) {
  return FromRecord(nearest.rows(tile), record);
}

// The exact score of a record through the core's one path.
uint32_t ExactScore(TileRows rows, const AssetViews& assets, ImageView target,
                    const TileRecord& record);

}  // namespace tb::solver
