/*
 * Converts records to and from a 16-byte little-endian layout, byte by byte, so the host's byte
 * order does not matter, and merges two tables. Tile t sits at byte 16 * t. Decoding does not
 * check field ranges; the merge does, before it takes a record.
 */
#include "data/record_table.h"

#include <cstring>

namespace tb {

namespace {

uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void FillEmpty(RecordTable& table) {
  table.fill(kEmptyRecord);
}

TileRecord DecodeRecord(const uint8_t* b) {
  TileRecord r;
  r.head = b[0];
  for (int k = 0; k < 3; ++k) r.masks[k].value = b[1 + k];
  // Ranks fill bytes 4 to 11, two each: q = 3 reads bytes 10 and 11. EncodeRecord must keep the
  // same offsets.
  for (int q = 0; q < 4; ++q) r.ranks[q] = Le16(b + 4 + 2 * q);
  r.score = Le32(b + 12);
  return r;
}

void EncodeRecord(const TileRecord& r, uint8_t* b) {
  b[0] = r.head;
  for (int k = 0; k < 3; ++k) b[1 + k] = r.masks[k].value;
  for (int q = 0; q < 4; ++q) PutLe16(b + 4 + 2 * q, r.ranks[q]);
  PutLe32(b + 12, r.score);
}

size_t DecodeRecordTable(std::span<const uint8_t> bytes, RecordTable& table) {
  FillEmpty(table);
  // Rounds down to whole records: 40 bytes give 40 / 16 = 2, and the last 8 bytes are dropped.
  size_t whole = std::min<size_t>(bytes.size() / kRecordBytes, kTileCount);
  for (size_t t = 0; t < whole; ++t) table[t] = DecodeRecord(bytes.data() + t * kRecordBytes);
  return whole;
}

void EncodeRecordTable(const RecordTable& table, std::span<uint8_t, kRecordTableBytes> out) {
  for (size_t t = 0; t < kTileCount; ++t) EncodeRecord(table[t], out.data() + t * kRecordBytes);
}

std::vector<uint8_t> EncodeRecordTable(const RecordTable& table) {
  std::vector<uint8_t> out(kRecordTableBytes);
  EncodeRecordTable(table, std::span<uint8_t, kRecordTableBytes>(out.data(), kRecordTableBytes));
  return out;
}

std::vector<uint32_t> MergeRecordTable(RecordTable& local, const RecordTable& downloaded) {
  std::vector<uint32_t> taken;
  for (uint32_t t = 0; t < kTileCount; ++t) {
    const TileRecord& theirs = downloaded[t];
    // An equal score keeps the local record, so merging the same download again takes nothing.
    if (theirs.score < local[t].score && theirs.fieldsInRange()) {
      local[t] = theirs;
      taken.push_back(t);
    }
  }
  return taken;
}

}  // namespace tb
