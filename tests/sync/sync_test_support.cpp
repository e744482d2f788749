/*
 * Supplies the sync tests with addresses, short timeouts and a record table computed from tile
 * numbers alone, so repeated calls give equal tables and the tests need no shared state.
 */
#include "tests/sync/sync_test_support.h"

namespace tb::testing {

std::string TestAddress(int n) {
  return "127.0.2." + std::to_string(n);
}

sync::ExchangeOptions QuickOptions(std::chrono::milliseconds wait) {
  sync::ExchangeOptions o;
  o.waitTimeout = wait;
  o.deadline = std::chrono::seconds(20);
  o.addressPause = std::chrono::milliseconds(10);
  return o;
}

RecordTable PatternTable() {
  RecordTable t;
  for (uint32_t i = 0; i < kTileCount; ++i) {
    TileRecord& r = t[i];
    r.setLayerCountIndex(i % 4);
    r.setPermutationIndex(i % kPermutationCount);
    for (unsigned k = 0; k < 3; ++k) r.masks[k].value = uint8_t((i + k) % kMaskCount);
    for (unsigned q = 0; q < 4; ++q) r.ranks[q] = uint16_t((i * 5 + q) % (kLastRank + 1));
    // Unlike the fields above, the score does not wrap around, so no two records are equal: tile 2
    // gets 1014, tile 3 gets 1021.
    r.score = 1000 + 7 * i;
  }
  return t;
}

std::string TableBytes(const RecordTable& table) {
  const auto bytes = EncodeRecordTable(table);
  return std::string(bytes.begin(), bytes.end());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tb::testing
