/*
 * Pins down the bytes of a tile's record and the rules of the tables built from it. The first
 * tests read and write the bit fields packed into the head and mask bytes, the next fix the
 * 16-byte encoding and the reading of out-of-range fields, and the last cover whole tables: sizes,
 * offsets, short and long input, and merging a server's table into a local one. The layout tests
 * compare with literal bytes, so a change made to encoder and decoder alike still fails here.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "data/nearest_table.h"
#include "data/record_table.h"

namespace tb {
namespace {

TEST(TileRecord, HeadByteFields) {
  TileRecord r;
  // 0x21 is 8 << 2 | 1: the low two bits hold the layer count index, the bits above them the
  // permutation index.
  r.head = 0x21;
  EXPECT_EQ(r.layerCountIndex(), 1u);
  EXPECT_EQ(r.permutationIndex(), 8u);
  r.setLayerCountIndex(3);
  EXPECT_EQ(r.head, 0x23);
  r.setPermutationIndex(23);
  // 23 << 2 is 0x5C; the 3 written just before must survive in the low bits, giving 0x5F.
  EXPECT_EQ(r.head, 0x5F);
  EXPECT_EQ(r.layerCountIndex(), 3u);
}

TEST(MaskDescriptor, FieldReads) {
  // 0x56 is 010 101 10 in bits: shape 2, set variant 5, rotation 2. The variant splits again into
  // set 1 and the inverted bit, worth 4. The mask index is 2 * 32 + 5 * 4 + 2 = 86.
  MaskDescriptor d{0x56};
  EXPECT_EQ(d.shape(), 2u);
  EXPECT_EQ(d.setVariant(), 5u);
  EXPECT_EQ(d.set(), 1u);
  EXPECT_TRUE(d.inverted());
  EXPECT_EQ(d.rotation(), 2u);
  EXPECT_EQ(d.maskIndex(), 86u);
}

TEST(MaskDescriptor, WritesKeepOtherBits) {
  struct Case {
    uint8_t before;
    char field;
    unsigned value;
    uint8_t after;
  } cases[] = {
      {0x1B, 's', 1, 0x3B},  // shape: set variant and rotation stay
      {0x3B, 'v', 0, 0x23},  // set variant: shape and rotation stay
      {0x3B, 'r', 0, 0x38},  // rotation: shape and set variant stay
      {0xFF, 'r', 1, 0xFD}, {0x00, 'v', 7, 0x1C},
  };
  for (const auto& c : cases) {
    MaskDescriptor d{c.before};
    if (c.field == 's') d.setShape(c.value);
    if (c.field == 'v') d.setSetVariant(c.value);
    if (c.field == 'r') d.setRotation(c.value);
    EXPECT_EQ(d.value, c.after) << int(c.before) << c.field << c.value;
  }
}

TEST(TileRecord, EmptyRecordBytes) {
  uint8_t bytes[16];
  EncodeRecord(kEmptyRecord, bytes);
  // The score fills the last four bytes, low byte first, so an empty record scores 0x40000000.
  // Sixteen zero bytes would instead claim a perfect score of 0.
  const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40};
  EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
}

TEST(TileRecord, LittleEndianLayout) {
  TileRecord r;
  r.head = 0x21;
  r.masks = {MaskDescriptor{1}, MaskDescriptor{2}, MaskDescriptor{3}};
  r.ranks = {0x0102, 0x0304, 0x0405, 0x0001};
  r.score = 0x11223344;
  uint8_t b[16];
  EncodeRecord(r, b);
  // Head at offset 0, masks at 1, 16-bit ranks at 4 and the 32-bit score at 12, with no padding.
  const uint8_t expected[16] = {0x21, 1,    2,    3,    0x02, 0x01, 0x04, 0x03,
                                0x05, 0x04, 0x01, 0x00, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(b, expected, 16), 0);
  EXPECT_EQ(DecodeRecord(b), r);
}

TEST(TileRecord, OutOfRangeFieldsReadAsZeroAndStayStored) {
  TileRecord r;
  r.ranks = {1067, 1068, 0xFFFF, 5};
  r.masks[0].value = 0xE7;  // shape 7, set variant 1, rotation 3
  EXPECT_EQ(r.usableRank(0), 1067);
  EXPECT_EQ(r.usableRank(1), 0);
  EXPECT_EQ(r.usableRank(2), 0);
  EXPECT_EQ(r.usableRank(3), 5);
  EXPECT_EQ(r.masks[0].usableShape(), 0u);
  EXPECT_EQ(r.masks[0].maskIndex(), 7u);  // shape 0, variant 1, rotation 3
  EXPECT_EQ(r.masks[0].value, 0xE7);      // the stored byte is untouched
  // Three shapes of 32 masks make 0x60 indexes, where byte and index agree. From 0x60 up the shape
  // reads as 0, which keeps the index of every possible byte below kMaskCount.
  for (uint8_t b = 0; b < 0x60; ++b) EXPECT_EQ(MaskDescriptor{b}.maskIndex(), b);
  for (unsigned b = 0; b < 256; ++b) EXPECT_LT(MaskDescriptor{uint8_t(b)}.maskIndex(), kMaskCount);
}

TEST(TileRecord, FieldsInRange) {
  auto with = [](auto change) {
    TileRecord r;
    change(r);
    return r.fieldsInRange();
  };
  EXPECT_TRUE(with([](TileRecord&) {}));
  EXPECT_TRUE(with([](TileRecord& r) { r.ranks = {1067, 1067, 1067, 1067}; }));
  EXPECT_TRUE(with([](TileRecord& r) { r.masks[2].value = 0x5F; }));  // shape 2, all bits set
  EXPECT_TRUE(with([](TileRecord& r) { r.setPermutationIndex(23); }));
  EXPECT_FALSE(with([](TileRecord& r) { r.ranks[3] = 1068; }));
  EXPECT_FALSE(with([](TileRecord& r) { r.masks[1].value = 0x60; }));  // shape 3
  // 24 << 2 is 0x60 and still fits the head byte, so the setter alone does not rule it out.
  EXPECT_FALSE(with([](TileRecord& r) { r.setPermutationIndex(24); }));
}

TEST(Tables, Offsets) {
  EXPECT_EQ(kRecordTableBytes, 139216u);
  EXPECT_EQ(16u * kLastTile, 139200u);
  EXPECT_EQ(kNearestTableBytes, 74341344u);
  // (8700 * 4 + 3) * 1068 + 1067 is the table's last entry. The index counts 16-bit entries, so a
  // byte offset is twice as much.
  EXPECT_EQ(NearestIndex(8700, 3, 1067), 37170671u);
  EXPECT_EQ(NearestIndex(0, 1, 0), 1068u);
}

TEST(RecordTable, EncodeDecodeRoundTripAndShortInput) {
  RecordTable t;
  FillEmpty(t);
  t[0].score = 7;
  t[8700].ranks[2] = 1000;
  t[8700].head = 0x5F;
  auto bytes = EncodeRecordTable(t);
  ASSERT_EQ(bytes.size(), kRecordTableBytes);
  EXPECT_EQ(bytes[139200], 0x5F);

  RecordTable back;
  EXPECT_EQ(DecodeRecordTable(bytes, back), kTileCount);
  EXPECT_EQ(back, t);

  // A short input: whole records are taken, a partial one and the rest stay
  // empty.
  std::vector<uint8_t> shortBytes(bytes.begin(), bytes.begin() + 16 + 10);
  EXPECT_EQ(DecodeRecordTable(shortBytes, back), 1u);
  EXPECT_EQ(back[0].score, 7u);
  EXPECT_EQ(back[1], kEmptyRecord);
  // This record had head 0x5F from the full decode above, so decoding has to reset what the input
  // does not reach.
  EXPECT_EQ(back[8700], kEmptyRecord);

  // Bytes past the table are ignored.
  bytes.resize(kRecordTableBytes + 100, 0xAB);
  EXPECT_EQ(DecodeRecordTable(bytes, back), kTileCount);
  EXPECT_EQ(back, t);
}

TEST(RecordTable, MergeKeepsTheStrictlyLowerValidScore) {
  // Scores compare as unsigned numbers: read as signed, 0x80000000 would be negative and wrongly
  // beat 10.
  struct Case {
    const char* what;
    uint32_t local;
    uint32_t server;
    bool serverValid;
    bool taken;
  } cases[] = {
      {"lower replaces", 500, 499, true, true},
      {"equal keeps local", 500, 500, true, false},
      {"higher keeps local", 500, 501, true, false},
      {"empty vs empty", EmptyScore, EmptyScore, true, false},
      {"computed beats empty", EmptyScore, 12, true, true},
      {"unsigned: 0x80000000 is high", 10, 0x80000000u, true, false},
      {"unsigned: 0xFFFFFFFF is high", 0x7FFFFFFF, 0xFFFFFFFFu, true, false},
      {"out of range never merged", 500, 1, false, false},
  };
  for (const auto& c : cases) {
    RecordTable local, server;
    FillEmpty(local);
    FillEmpty(server);
    local[42].score = c.local;
    local[42].ranks = {1, 2, 3, 4};
    server[42].score = c.server;
    server[42].head = 0x22;
    server[42].masks[0].value = 0x41;
    // Rank 1068 is one past the highest usable rank. That record has score 1 and would win on
    // score alone, so validity has to be checked as well.
    server[42].ranks = {9, 8, 7, c.serverValid ? uint16_t{6} : uint16_t{1068}};
    RecordTable before = local;
    auto taken = MergeRecordTable(local, server);
    if (c.taken) {
      EXPECT_EQ(taken, std::vector<uint32_t>{42}) << c.what;
      EXPECT_EQ(local[42], server[42]) << c.what;  // the whole record
    } else {
      EXPECT_TRUE(taken.empty()) << c.what;
      EXPECT_EQ(local, before) << c.what;
    }
  }
}

}  // namespace
}  // namespace tb
