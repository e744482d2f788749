/*
 * Builds finished answers as a head string plus a view of the body. TextReply and EmptyReply both
 * go through Reply, which completes the caller's headers, sorts them and has WriteHead turn them
 * into text. The body is not copied into the reply, so its bytes must stay alive through the keep
 * pointer handed over with them.
 */
#include "server/http_reply.h"

#include <algorithm>

#include "sync/http_text.h"

namespace tb::server {

namespace {

// Folds only ASCII A to Z, whatever the locale, so "content-type" and "Content-Type" compare as
// equal and neither sorts before the other.
bool NameBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) < lower(y);
  });
}

}  // namespace

const char* ReasonPhrase(int status) {
  static constexpr std::pair<int, const char*> kReasons[] = {{100, "Continue"},
                                                             {200, "OK"},
                                                             {206, "Partial Content"},
                                                             {301, "Moved Permanently"},
                                                             {304, "Not Modified"},
                                                             {400, "Bad Request"},
                                                             {404, "Not Found"},
                                                             {405, "Method Not Allowed"},
                                                             {413, "Payload Too Large"},
                                                             {414, "URI Too Long"},
                                                             {416, "Range Not Satisfiable"},
                                                             {429, "Too Many Requests"},
                                                             {503, "Service Unavailable"}};
  for (const auto& [code, reason] : kReasons)
    if (code == status) return reason;
  // 500 has no entry in the table and gets its phrase here, as does any status not listed, so the
  // result is never null.
  return "Internal Server Error";
}

std::string WriteHead(int status, const HttpHeaders& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  return head;
}

HttpReply Reply(int status, std::string_view method, std::string_view contentType,
                std::string_view body, std::shared_ptr<const void> keep, HttpHeaders headers) {
  const bool head = method == "HEAD";
  headers.emplace_back("Connection", "close");
  headers.emplace_back("Content-Length", std::to_string(body.size()));
  if (!body.empty()) headers.emplace_back("Content-Type", contentType);
  // Added only when the caller's headers lack it, so that a HEAD answer does not carry it twice.
  if (head && std::none_of(headers.begin(), headers.end(),
                           [](const auto& h) { return sync::SameName(h.first, "Accept-Ranges"); }))
    headers.emplace_back("Accept-Ranges", "bytes");
  // The sort is stable: headers of one name keep the order they were added in, the caller's before
  // those added above.
  std::stable_sort(headers.begin(), headers.end(),
                   [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
  HttpReply r;
  r.status = status;
  r.head = WriteHead(status, headers);
  // Set for HEAD too: with a body of 10 bytes the log gets 10 while r.body stays empty.
  r.loggedBytes = body.size();
  if (!head) {
    r.body = body;
    r.keep = std::move(keep);
  }
  return r;
}

HttpReply TextReply(int status, std::string_view method, std::string text) {
  // The text moves to shared storage before it is viewed. The view and the keep pointer then refer
  // to the same string, which lives as long as the reply or a copy of it.
  auto kept = std::make_shared<const std::string>(std::move(text));
  return Reply(status, method, "text/plain", *kept, kept);
}

HttpReply EmptyReply(int status, std::string_view method) {
  return Reply(status, method, {}, {}, nullptr);
}

}  // namespace tb::server
