// Shared pieces of the sync tests: quick exchange options, a recognisable
// record table, and the loopback addresses the tests bind (127.0.2.x, each
// test its own, since the port is always 5000).
#pragma once

#include <chrono>
#include <string>

#include "data/record_table.h"
#include "sync/exchange_options.h"

namespace tb::testing {

// "127.0.2.<n>".
std::string TestAddress(int n);

// Short waits so a test of a silent or stalling server stays cheap.
sync::ExchangeOptions QuickOptions(std::chrono::milliseconds wait = std::chrono::milliseconds(600));

// Every record different and in range; scores 1000 + 7 * tile.
RecordTable PatternTable();

// The table's 139,216 bytes as a string, for canned answers.
std::string TableBytes(const RecordTable& table);

// Seconds since `start`.
double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace tb::testing
