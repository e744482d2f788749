/*
 * Builds the two HTTP requests of the record exchange and turns the answers into a Status or a
 * table. Each call makes its request bytes first, hands them to ExchangeHttp with the waiting
 * rules, and then looks at the status before anything else in the answer. The overloads that take
 * a WaitMode fill in the time limits of their direction and pass on to those that take
 * ExchangeOptions.
 */
#include "sync/sync_client.h"

#include <algorithm>
#include <string_view>

#include "sync/exchange_options.h"
#include "sync/http_exchange.h"
#include "sync/server_address.h"

namespace tb::sync {

namespace {

constexpr const char* kUserAgent = "wxWidgets 2.x";

// One header line: name, colon, one space, value, CR LF.
void AppendHeader(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

// The port is always written out, since 5000 is not the default port of HTTP.
std::string HostHeader(const std::string& address) {
  return address + ":" + std::to_string(kServerPort);
}

// Stands for an exchange that worked but was answered with something other than 200; failures of
// the exchange itself are passed on unchanged by the callers.
Failure StatusFailure(int status) {
  return Failure{Error::BadValue, "server answered with status " + std::to_string(status)};
}

}  // namespace

// Looks the address up anew at each call, relative to the current directory, so a change of
// directory or of the variable can change the result.
std::string ServerAddress() {
  auto address = LoadServerAddress(".");
  return address ? address.value() : std::string();
}

std::vector<uint8_t> UploadRequestBytes(const std::string& address, const ContributorUuid& uuid,
                                        const RecordTable& table) {
  std::string head = "POST / HTTP/1.0\r\n";
  AppendHeader(head, "Uuid", FormatContributorUuid(uuid));
  AppendHeader(head, "Host", HostHeader(address));
  // The table has a fixed encoded size, so the length is known before the table is encoded.
  AppendHeader(head, "Content-Length", std::to_string(kRecordTableBytes));
  AppendHeader(head, "Content-Type", "application/octet-stream");
  AppendHeader(head, "User-Agent", kUserAgent);
  // The empty line ends the headers; the body must begin right after it.
  head += "\r\n";
  std::vector<uint8_t> out(head.size() + kRecordTableBytes);
  std::copy(head.begin(), head.end(), out.begin());
  // The table is encoded straight into the tail of the buffer, behind the head. The buffer was
  // sized to head plus kRecordTableBytes, so the span ends exactly at its end.
  EncodeRecordTable(
      table, std::span<uint8_t, kRecordTableBytes>(out.data() + head.size(), kRecordTableBytes));
  return out;
}

std::vector<uint8_t> DownloadRequestBytes(const std::string& address) {
  std::string head = "GET / HTTP/1.0\r\n";
  AppendHeader(head, "Host", HostHeader(address));
  AppendHeader(head, "User-Agent", kUserAgent);
  // A GET has no body here, so no Content-Length is sent and the empty line ends the request.
  head += "\r\n";
  return std::vector<uint8_t>(head.begin(), head.end());
}

// Fields not set here keep the defaults of ExchangeOptions.
ExchangeOptions UploadOptions(WaitMode mode) {
  ExchangeOptions o;
  o.waitTimeout = kUploadWaitTimeout;
  o.deadline = kUploadDeadline;
  o.mode = mode;
  return o;
}

ExchangeOptions DownloadOptions(WaitMode mode) {
  ExchangeOptions o;
  o.waitTimeout = kDownloadWaitTimeout;
  o.deadline = kDownloadDeadline;
  o.mode = mode;
  return o;
}

Status UploadRecords(const std::string& address, const ContributorUuid& uuid,
                     const RecordTable& table, const ExchangeOptions& options) {
  // The table is copied into the request now: edits made while the
  // exchange waits do not reach this upload.
  const auto request = UploadRequestBytes(address, uuid, table);
  // 0 is passed where DownloadRecords passes the table size, as the body of this answer is not
  // used.
  auto answer = ExchangeHttp(address, request, 0, options);
  if (!answer) return answer.failure();
  if (answer.value().status != 200) return StatusFailure(answer.value().status);
  return Ok();
}

Result<RecordTable> DownloadRecords(const std::string& address, const ExchangeOptions& options) {
  const auto request = DownloadRequestBytes(address);
  auto answer = ExchangeHttp(address, request, kRecordTableBytes, options);
  if (!answer) return answer.failure();
  // The status is tested before decoding, so the body of an error answer is never taken for
  // records.
  if (answer.value().status != 200) return StatusFailure(answer.value().status);
  RecordTable table;
  DecodeRecordTable(answer.value().body, table);
  return table;
}

Status UploadRecords(const std::string& address, const ContributorUuid& uuid,
                     const RecordTable& table, WaitMode mode) {
  return UploadRecords(address, uuid, table, UploadOptions(mode));
}

Result<RecordTable> DownloadRecords(const std::string& address, WaitMode mode) {
  return DownloadRecords(address, DownloadOptions(mode));
}

}  // namespace tb::sync
