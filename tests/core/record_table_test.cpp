/*
 * Pins the table's file size: 8701 records of 16 bytes.
 */
#include <gtest/gtest.h>

#include "data/record_table.h"

TEST(RecordTable, Size) { EXPECT_EQ(tb::kRecordTableBytes, 139216u); }
