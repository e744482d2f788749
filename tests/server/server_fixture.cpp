/*
 * Builds the shared dataset once per test binary and wraps a contest server for use in a single
 * test. SharedVerifier makes the dataset on first use, and the record helpers and each TestServer
 * without a verifier of its own depend on it. TestServer keeps its address, options, folder and
 * log outside the server object, so Restart can replace the server and carry on with the same
 * ones.
 */
#include "tests/server/server_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/fixture_dataset.h"

namespace tb::testing {

namespace {

// Removes the shared dataset when the test binary ends.
class DatasetEnvironment : public ::testing::Environment {
 public:
  std::filesystem::path dir;
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

DatasetEnvironment* gEnvironment = nullptr;

}  // namespace

// The static's initializer runs on the first call, and later calls share its result. It also sets
// gEnvironment, so that pointer is null until then.
std::shared_ptr<const server::ScoreVerifier> SharedVerifier() {
  static std::shared_ptr<const server::ScoreVerifier> verifier = [] {
    std::filesystem::path dir = MakeTempDir("tb-server-dataset");
    FixtureOptions o;
    o.lastTarget = kFixtureLastTarget;
    WriteFixtureDataset(dir, o);
    // googletest takes ownership of a registered environment, so nothing here deletes it.
    gEnvironment = new DatasetEnvironment;
    gEnvironment->dir = dir;
    ::testing::AddGlobalTestEnvironment(gEnvironment);
    auto loaded = server::ScoreVerifier::Load(dir);
    if (!loaded) throw std::runtime_error(to_string(loaded.failure()));
    return std::move(loaded).value();
  }();
  return verifier;
}

std::filesystem::path SharedDatasetDir() {
  // Called for its side effect: without it gEnvironment could still be null below.
  SharedVerifier();
  return gEnvironment->dir;
}

TileRecord ScoredRecord(uint32_t tile, unsigned layerCountIndex, std::array<uint8_t, 3> masks,
                        std::array<uint16_t, 4> ranks) {
  TileRecord r;
  r.setLayerCountIndex(layerCountIndex);
  for (size_t k = 0; k < 3; ++k) r.masks[k].value = masks[k];
  r.ranks = ranks;
  // Scored last, since the verifier is handed the record with its other fields filled in.
  r.score = SharedVerifier()->Score(tile, r);
  return r;
}

std::vector<uint8_t> EmptyBody() {
  RecordTable t;
  FillEmpty(t);
  return EncodeRecordTable(t);
}

// Each record overwrites its tile's slot in an empty table: tile 70 starts at byte 70 * 16 = 1120.
// Tiles must lie within the table; a repeated tile keeps the last record.
std::vector<uint8_t> BodyWith(std::initializer_list<std::pair<uint32_t, TileRecord>> records) {
  std::vector<uint8_t> body = EmptyBody();
  for (const auto& [tile, record] : records)
    EncodeRecord(record, body.data() + tile * kRecordBytes);
  return body;
}

TileRecord RecordAt(const std::vector<uint8_t>& table, uint32_t tile) {
  // Tile 2 needs 3 * 16 = 48 bytes; a shorter table gives a default record instead of a read past
  // its end.
  if (table.size() < (tile + 1) * kRecordBytes) return TileRecord{};
  return DecodeRecord(table.data() + tile * kRecordBytes);
}

TestServer::TestServer(std::string address, server::ServerOptions options,
                       std::filesystem::path dataDir,
                       std::shared_ptr<const server::ScoreVerifier> verifier)
    : address_(std::move(address)),
      options_(std::move(options)),
      dataDir_(std::move(dataDir)),
      verifier_(verifier ? std::move(verifier) : SharedVerifier()) {
  if (dataDir_.empty()) {
    dataDir_ = MakeTempDir("tb-server-data");
    ownDir_ = true;
  }
  // The callback holds the log by shared pointer, not through this object, and replaces any log
  // option the caller set.
  auto log = log_;
  options_.log = [log](const std::string& line) {
    std::lock_guard lock(log->mutex);
    log->lines.push_back(line);
  };
  OpenAndStart();
}

// The server stops before its folder goes. A folder passed in by the caller is left in place, so a
// test can open it again.
TestServer::~TestServer() {
  Close();
  if (ownDir_) std::filesystem::remove_all(dataDir_);
}

// A failure is reported to googletest and leaves started_ false, even when the server opened but
// could not start.
bool TestServer::OpenAndStart() {
  started_ = false;
  auto opened = server::ContestServer::Open(dataDir_, verifier_, options_);
  if (!opened) {
    ADD_FAILURE() << "open: " << to_string(opened.failure());
    return false;
  }
  server_ = std::move(opened).value();
  auto st = server_->Start(address_);
  if (!st) {
    ADD_FAILURE() << "start: " << to_string(st.failure());
    return false;
  }
  started_ = true;
  return true;
}

void TestServer::Close() {
  if (server_) server_->Stop();
  server_.reset();
  started_ = false;
}

bool TestServer::Restart() {
  Close();
  return OpenAndStart();
}

RawAnswer TestServer::Get() {
  return RawExchange(address_, DownloadRequest(address_));
}

RawAnswer TestServer::Post(std::string_view uuid, const std::vector<uint8_t>& body) {
  return RawExchange(address_, UploadRequest(address_, uuid, body));
}

std::vector<std::string> TestServer::LogLines() const {
  // Flushed before locking, because the log callback takes the same mutex and could otherwise be
  // blocked. Lines from before a Restart stay in the list.
  if (server_) server_->FlushLog();
  std::lock_guard lock(log_->mutex);
  return log_->lines;
}

}  // namespace tb::testing
