// The exchange with the contest server: upload of the record table tagged
// with the contributor's identity, and download of the server's table.
// HTTP/1.0 to ServerAddress():5000, path "/".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/contributor_uuid.h"
#include "data/record_table.h"
#include "data/result.h"

namespace tb::sync {

inline constexpr uint16_t kServerPort = 5000;
inline constexpr const char* kDefaultServerAddress = "127.0.0.1";
// Environment variable that overrides the server address.
inline constexpr const char* kServerAddressVariable = "TILEBREAKER_SERVER";

// What the user is told when an exchange fails (UTF-8).
inline constexpr const char* kUploadFailedMessage =
    "Не могу отправить данные на сервер!\nВы сейчас подключены к Интернету?";
inline constexpr const char* kDownloadFailedMessage =
    "Не могу получить данные от сервера!\nВы сейчас подключены к Интернету?";

// The contest server's address: $TILEBREAKER_SERVER, else the working
// directory's "server.txt", else "127.0.0.1" (server_address.h). Empty when
// "server.txt" is unusable, which no exchange accepts: start-up refuses such
// a file with LoadServerAddress before any exchange is tried.
std::string ServerAddress();

// How the calling thread waits for the network. Blocking: nothing else runs
// (start-up, before the main loop; command line). DispatchEvents: the waits
// are cut into short slices and `dispatch` is called between them, so that
// the caller's events go on being handled while the exchange waits (a save
// in the running window passes its event loop's yield).
struct WaitMode {
  std::function<void()> dispatch;  // empty: blocking

  static WaitMode Blocking() { return {}; }
  static WaitMode DispatchEvents(std::function<void()> dispatch) { return {std::move(dispatch)}; }
};

// Sends the table (as it is at the moment of the call). Success only for a
// 200 answer.
Status UploadRecords(const std::string& address, const ContributorUuid& uuid,
                     const RecordTable& table, WaitMode mode);

// Fetches the server's table. Success only for a 200 answer with at least
// 139,216 body bytes (more are ignored) and no "Content-Length" below that.
// The caller merges it (tb::MergeRecordTable).
Result<RecordTable> DownloadRecords(const std::string& address, WaitMode mode);

// Both calls bound every wait: 60 s (upload) or 10 s (download) for the
// connection and for each later wait for the socket, and a few minutes for
// the whole exchange. An address that does not resolve is tried three
// times, 5 s apart.

// The exact bytes of the two requests (HTTP/1.0, path "/").
std::vector<uint8_t> UploadRequestBytes(const std::string& address, const ContributorUuid& uuid,
                                        const RecordTable& table);
std::vector<uint8_t> DownloadRequestBytes(const std::string& address);

}  // namespace tb::sync
