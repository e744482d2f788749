// Recognises the common download: "GET /" with nothing in its head that
// could change the answer. Such a request is answered by the connection
// loop itself from the published table; everything else goes through the
// HTTP library. The test is strict on purpose: a request it lets through
// must get, byte for byte, the answer the library would give, so only
// well-formed lines and a short list of headers that never change that
// answer qualify (no Range, Expect, body or anything unknown).
#pragma once

#include <string_view>

namespace tb::server {

// `request` is all that was received on the connection: the head and
// nothing after it.
bool IsPlainDownload(std::string_view request);

// The head of the library's answer to a plain download of a table.
inline constexpr std::string_view kPlainDownloadHead =
    "HTTP/1.1 200 OK\r\n"
    "Connection: close\r\n"
    "Content-Length: 139216\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n";

}  // namespace tb::server
