// The four state files of a working directory: "last", "nearest.bin",
// "breaked.bin" and "uuid.txt". The window calls these on "."; the command
// line tools and the tests on any directory.
#pragma once

#include <filesystem>

#include "data/contributor_uuid.h"
#include "data/nearest_table.h"
#include "data/record_table.h"
#include "data/result.h"

namespace tb {

namespace fs = std::filesystem;

inline constexpr const char* kLastFile = "last";
inline constexpr const char* kNearestFile = "nearest.bin";
inline constexpr const char* kRecordFile = "breaked.bin";
inline constexpr const char* kUuidFile = "uuid.txt";

// The tile in "last"; 249 when the file is missing, holds no number or a
// number above 8700.
uint32_t LoadLastTile(const fs::path& dir);
uint32_t ParseLastTile(std::string_view text);

// The ranking table. NotFound, ReadFailed, TooShort (fewer than 74,341,344
// bytes) or BadValue (an entry above 1067) leave no usable table.
Result<NearestTable> LoadNearestTable(const fs::path& dir);
Status LoadNearestTable(const fs::path& dir, NearestTable& out);

// The user's records. A missing file gives empty records; a short one fills
// the records it covers and leaves the rest empty. A file that exists but
// cannot be read is an error: starting empty would overwrite the user's
// work at the next save.
Status LoadRecordTable(const fs::path& dir, RecordTable& out);

struct LoadedUuid {
  ContributorUuid uuid;
  bool created = false;  // the file was missing and has just been written
};

// Reads "uuid.txt", or creates the identity and the file when it is missing.
// Malformed: the text does not parse. WriteFailed / RandomUnavailable: a new
// identity could not be made or stored (nothing is written then).
Result<LoadedUuid> LoadContributorUuid(const fs::path& dir);

Status SaveRecordTable(const fs::path& dir, const RecordTable& table);
Status SaveLastTile(const fs::path& dir, uint32_t tile);

}  // namespace tb
