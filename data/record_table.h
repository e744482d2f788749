// The table of all 8701 records, and its 139,216-byte encoding used by
// breaked.bin and by the server exchange.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "data/tile_record.h"

namespace tb {

inline constexpr size_t kRecordBytes = sizeof(TileRecord);
inline constexpr size_t kRecordTableBytes = kTileCount * kRecordBytes;  // 139,216
static_assert(kRecordTableBytes == 139216);

using RecordTable = std::array<TileRecord, kTileCount>;

// A table of empty records (every score EmptyScore).
void FillEmpty(RecordTable& table);

// Decodes up to 139,216 bytes. Records the bytes do not cover completely
// stay empty; bytes past the table are ignored. Returns the number of whole
// records taken from the bytes.
size_t DecodeRecordTable(std::span<const uint8_t> bytes, RecordTable& table);

// Encodes into exactly 139,216 bytes.
std::vector<uint8_t> EncodeRecordTable(const RecordTable& table);
void EncodeRecordTable(const RecordTable& table, std::span<uint8_t, kRecordTableBytes> out);

TileRecord DecodeRecord(const uint8_t* bytes16);
void EncodeRecord(const TileRecord& r, uint8_t* bytes16);

// Merge rule of the server exchange: a downloaded record replaces the local
// one only when its score is strictly lower (unsigned) and its fields are in
// range. Returns the tiles whose record was replaced.
std::vector<uint32_t> MergeRecordTable(RecordTable& local, const RecordTable& downloaded);

}  // namespace tb
