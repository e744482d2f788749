// The sync client's handling of whatever a server answers (status line,
// header lines, lengths, body), through the exchange the tool itself
// makes, on a loopback connection. The first input byte modulo 3 chooses
// the download (0), the upload (1) or the whole save exchange on a working
// directory (2, both requests get the same answer); the rest is the
// answer, byte for byte.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "data/local_files.h"
#include "data/record_table.h"
#include "sync/directory_sync.h"
#include "sync/exchange_options.h"
#include "tests/fuzz/answer_server.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/fixture_dataset.h"

namespace {

constexpr const char* kAddress = "127.0.3.1";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What an answer plainly is, worked out apart from the client's code.
struct Plain {
  bool ok200 = false;      // status line "HTTP/1.x 200 ..." ended by CR LF
  bool cleanHead = false;  // header lines all end by CR LF, small, no Content-Length
  size_t bodyAt = std::string::npos;
};

Plain Inspect(std::string_view a) {
  Plain p;
  const size_t eol = a.find("\r\n");
  if (eol == std::string_view::npos || a.substr(0, eol).find('\n') != std::string_view::npos)
    return p;
  const std::string_view status = a.substr(0, eol);
  p.ok200 = (status.starts_with("HTTP/1.0 200") || status.starts_with("HTTP/1.1 200")) &&
            (status.size() == 12 || status[12] == ' ');
  const size_t end = a.find("\r\n\r\n");
  if (end == std::string_view::npos) return p;
  p.bodyAt = end + 4;
  const std::string_view head = a.substr(0, end + 2);
  bool bareLf = false;
  for (size_t i = 0; i < head.size(); ++i)
    if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r')) bareLf = true;
  p.cleanHead =
      !bareLf && head.size() < 8 * 1024 && Lower(head).find("content-length") == std::string::npos;
  return p;
}

tb::sync::ExchangeOptions Options() {
  tb::sync::ExchangeOptions o;
  o.waitTimeout = tb::sync::Millis(3000);
  o.deadline = tb::sync::Millis(10000);
  o.addressTries = 1;
  return o;
}

tb::RecordTable LocalTable() {
  tb::RecordTable local;
  tb::FillEmpty(local);
  for (uint32_t t = 0; t < tb::kTileCount; t += 3) local[t].score = t;
  return local;
}

// The save's exchange on a directory: "breaked.bin" ends as the local table
// merged with the download when the download succeeded, and as it was
// otherwise; never with a higher score.
void CheckDirectorySync(const std::string& answer, const Plain& plain) {
  static const std::filesystem::path dir = tb::testing::MakeTempDir("tb-fuzz-sync");
  static const tb::RecordTable local = LocalTable();
  FUZZ_CHECK(tb::SaveRecordTable(dir, local).ok());
  FUZZ_CHECK(tb::SaveLastTile(dir, 17).ok());
  auto report = tb::sync::SyncDirectory(dir, kAddress, Options(), Options());
  FUZZ_CHECK(report.ok());
  tb::RecordTable stored;
  FUZZ_CHECK(tb::LoadRecordTable(dir, stored).ok());
  FUZZ_CHECK(std::filesystem::file_size(dir / tb::kRecordFile) == tb::kRecordTableBytes);
  tb::RecordTable expected = local;
  if (report.value().download.ok()) {
    FUZZ_CHECK(plain.bodyAt != std::string::npos &&
               answer.size() - plain.bodyAt >= tb::kRecordTableBytes);
    tb::RecordTable downloaded;
    tb::DecodeRecordTable(
        {reinterpret_cast<const uint8_t*>(answer.data() + plain.bodyAt), tb::kRecordTableBytes},
        downloaded);
    FUZZ_CHECK(tb::MergeRecordTable(expected, downloaded) == report.value().taken);
  } else {
    FUZZ_CHECK(report.value().taken.empty());
  }
  FUZZ_CHECK(stored == expected);
  for (uint32_t t = 0; t < tb::kTileCount; ++t) FUZZ_CHECK(stored[t].score <= local[t].score);
  FUZZ_CHECK(tb::LoadLastTile(dir) == 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tb::fuzzing::AnswerServer server(kAddress);
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  const bool upload = mode == 1;
  const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  server.SetAnswer(answer);
  const Plain plain = Inspect(answer);

  if (mode == 2) {
    CheckDirectorySync(answer, plain);
    return 0;
  }
  if (upload) {
    tb::RecordTable table;
    tb::FillEmpty(table);
    const tb::Status st =
        tb::sync::UploadRecords(kAddress, tb::ContributorUuid{}, table, Options());
    // Success only on a 200, and a plain 200 with clean header lines is one.
    if (st.ok()) FUZZ_CHECK(answer.find("HTTP/") < answer.find("\r\n"));
    if (plain.ok200 && plain.cleanHead) FUZZ_CHECK(st.ok());
    return 0;
  }

  auto got = tb::sync::DownloadRecords(kAddress, Options());
  if (got.ok()) {
    // The table is exactly the first 139,216 bytes after the header.
    FUZZ_CHECK(answer.find("HTTP/") < answer.find("\r\n"));
    FUZZ_CHECK(plain.bodyAt != std::string::npos &&
               answer.size() - plain.bodyAt >= tb::kRecordTableBytes);
    tb::RecordTable expected;
    tb::DecodeRecordTable(
        {reinterpret_cast<const uint8_t*>(answer.data() + plain.bodyAt), tb::kRecordTableBytes},
        expected);
    FUZZ_CHECK(got.value() == expected);
    // Merging it never raises a local score nor takes a record the views
    // cannot use.
    tb::RecordTable local = LocalTable();
    const tb::RecordTable before = local;
    tb::MergeRecordTable(local, got.value());
    for (uint32_t t = 0; t < tb::kTileCount; ++t) {
      FUZZ_CHECK(local[t].score <= before[t].score);
      FUZZ_CHECK(local[t] == before[t] || local[t].fieldsInRange());
    }
  } else {
    // A plain 200 answer with a whole table never fails.
    FUZZ_CHECK(
        !(plain.ok200 && plain.cleanHead && answer.size() - plain.bodyAt >= tb::kRecordTableBytes));
  }
  return 0;
}
