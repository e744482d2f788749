// The candidate ranking: for each tile and slot, all 1068 candidate indices,
// nearest first. Read-only; 74,341,344 bytes on disk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "data/tile_record.h"

namespace tb {

inline constexpr size_t kNearestEntries = size_t{kTileCount} * kSlotCount * kCandidateCount;
inline constexpr size_t kNearestTableBytes = kNearestEntries * 2;
static_assert(kNearestTableBytes == 74341344);

inline constexpr size_t NearestIndex(uint32_t tile, unsigned slot, unsigned rank) {
  return (size_t{tile} * kSlotCount + slot) * kCandidateCount + rank;
}

// The entries of one tile, [slot 0..3][rank]: its four lists, which are all
// that a tile's view and search read of the table. A page that holds one
// tile's rows and not the whole table passes them as they are.
inline constexpr size_t kTileRowEntries = size_t{kSlotCount} * kCandidateCount;
using TileRows = std::span<const uint16_t, kTileRowEntries>;

inline std::span<const uint16_t> SlotList(TileRows rows, unsigned slot) {
  return rows.subspan(size_t{slot} * kCandidateCount, kCandidateCount);
}

class NearestTable {
 public:
  // All entries 0 until filled.
  NearestTable() : entries_(Allocate()) { Clear(); }
  // Storage not written first, so that a load touches each page once. The
  // caller must fill every entry.
  struct Uninitialized {};
  explicit NearestTable(Uninitialized) : entries_(Allocate()) {}
  NearestTable(NearestTable&&) noexcept = default;
  NearestTable& operator=(NearestTable&&) noexcept = default;

  uint16_t at(uint32_t tile, unsigned slot, unsigned rank) const {
    return entries_[NearestIndex(tile, slot, rank)];
  }
  std::span<const uint16_t> list(uint32_t tile, unsigned slot) const {
    return {entries_.get() + NearestIndex(tile, slot, 0), kCandidateCount};
  }
  TileRows rows(uint32_t tile) const {
    return TileRows(entries_.get() + NearestIndex(tile, 0, 0), kTileRowEntries);
  }
  std::span<uint16_t> entries() { return {entries_.get(), kNearestEntries}; }
  std::span<const uint16_t> entries() const { return {entries_.get(), kNearestEntries}; }
  void Clear() { std::fill_n(entries_.get(), kNearestEntries, uint16_t{0}); }

 private:
  struct Free {
    void operator()(uint16_t* p) const;
  };
  using Storage = std::unique_ptr<uint16_t[], Free>;
  // 74 MB in huge pages where the system offers them: far fewer page faults
  // while the table is read.
  static Storage Allocate();

  Storage entries_;
};

// Candidate index shown in slot q of a tile with this record. An
// out-of-range rank reads as rank 0 (see TileRecord::usableRank).
inline uint16_t SlotCandidate(TileRows rows, const TileRecord& record, unsigned slot) {
  return rows[size_t{slot} * kCandidateCount + record.usableRank(slot)];
}
inline uint16_t SlotCandidate(const NearestTable& nearest, uint32_t tile, const TileRecord& record,
                              unsigned slot) {
  return SlotCandidate(nearest.rows(tile), record, slot);
}

// Index of the first entry above 1067, or -1 when every entry is a
// candidate index.
long long FindBadNearestEntry(const NearestTable& nearest);

}  // namespace tb
