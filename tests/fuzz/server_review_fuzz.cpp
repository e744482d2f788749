// The server's review of an uploaded table: record validation and score
// verification. The input patches an upload of empty records: each 18
// bytes are a tile (16 bits, taken modulo 8701) and a 16-byte record, so
// the fuzzer can aim at the few tiles that have targets. Only in-range
// records whose claimed score is true and beats the best may pass.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/record_table.h"
#include "server/upload_review.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_dataset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto verifier = tb::fuzzing::FuzzVerifier();
  static const tb::RecordTable bests = tb::fuzzing::SeededBests(*verifier);

  tb::RecordTable upload;
  tb::FillEmpty(upload);
  for (size_t at = 0; at + 18 <= size; at += 18) {
    const uint32_t tile = uint32_t(data[at] | (data[at + 1] << 8)) % tb::kTileCount;
    upload[tile] = tb::DecodeRecord(data + at + 2);
  }
  const std::vector<uint8_t> body = tb::EncodeRecordTable(upload);
  const tb::server::Review review = tb::server::ReviewUpload(
      std::span<const uint8_t, tb::kRecordTableBytes>(body.data(), tb::kRecordTableBytes), bests,
      *verifier);

  uint32_t outOfRange = 0, forged = 0, unverifiable = 0;
  size_t next = 0;
  for (uint32_t t = 0; t < tb::kTileCount; ++t) {
    const tb::TileRecord& r = upload[t];
    const bool passed = next < review.verified.size() && review.verified[next].tile == t;
    if (passed) {
      FUZZ_CHECK(review.verified[next].record == r);
      ++next;
    }
    if (!r.fieldsInRange()) {
      ++outOfRange;
      FUZZ_CHECK(!passed);
      continue;
    }
    if (r.score >= bests[t].score) {
      FUZZ_CHECK(!passed);  // never a record that does not improve
      continue;
    }
    const std::optional<uint32_t> full = verifier->FullScore(t, r);
    if (!full) {
      ++unverifiable;  // an image it uses is missing: never stored
      FUZZ_CHECK(!passed);
      continue;
    }
    const bool isTrue = *full == r.score;
    if (!isTrue) ++forged;
    FUZZ_CHECK(passed == isTrue);
  }
  FUZZ_CHECK(next == review.verified.size());
  FUZZ_CHECK(review.outOfRange == outOfRange && review.forged == forged);
  FUZZ_CHECK(review.unverifiable == unverifiable && review.unchecked == 0);
  return 0;
}
