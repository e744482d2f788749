// The exchange with the contest server: upload of the record table tagged
// with the contributor's identity, and download of the server's table.
// HTTP/1.0 to ServerAddress():5000, path "/".
#pragma once

#include <cstdint>
#include <string>

#include "data/contributor_uuid.h"
#include "data/record_table.h"
#include "data/result.h"

namespace tb::sync {

inline constexpr uint16_t kServerPort = 5000;
inline constexpr const char* kDefaultServerAddress = "127.0.0.1";
// Environment variable that overrides the server address.
inline constexpr const char* kServerAddressVariable = "TILEBREAKER_SERVER";

// The contest server's address: $TILEBREAKER_SERVER, or "127.0.0.1".
std::string ServerAddress();

// How the calling thread waits for the network. Blocking: nothing else runs
// (start-up, before the main loop; command line). DispatchEvents: the GUI's
// events go on being dispatched while the exchange waits (a save in the
// running window).
enum class WaitMode { Blocking, DispatchEvents };

// Sends the table (as it is at the moment of the call). Success only for a
// 200 answer.
Status UploadRecords(const std::string& address, const ContributorUuid& uuid,
                     const RecordTable& table, WaitMode mode);

// Fetches the server's table. Success only for a 200 answer with at least
// 139,216 body bytes (more are ignored).
Result<RecordTable> DownloadRecords(const std::string& address, WaitMode mode);

}  // namespace tb::sync
