// What the server tests share: one small dataset and its verifier per test
// binary, and a server on its own loopback address with its own data
// folder, started for one test.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/contributor_uuid.h"
#include "data/record_table.h"
#include "server/contest_server.h"
#include "server/score_verifier.h"
#include "tests/server/raw_http.h"

namespace tb::testing {

// Tiles 0..kFixtureLastTarget have target images in the shared dataset.
inline constexpr uint32_t kFixtureLastTarget = 300;

std::shared_ptr<const server::ScoreVerifier> SharedVerifier();
// The folder of the shared dataset (made with the verifier).
std::filesystem::path SharedDatasetDir();

// A record for the tile with the given layer count, masks and ranks, and
// the score the verifier gives it.
TileRecord ScoredRecord(uint32_t tile, unsigned layerCountIndex, std::array<uint8_t, 3> masks,
                        std::array<uint16_t, 4> ranks);

std::vector<uint8_t> EmptyBody();
std::vector<uint8_t> BodyWith(std::initializer_list<std::pair<uint32_t, TileRecord>> records);
TileRecord RecordAt(const std::vector<uint8_t>& table, uint32_t tile);

inline constexpr const char* kUuidA = "0123ABCD-89ABCDEF-00000000-FFFFFFFF";
inline constexpr const char* kUuidB = "FEDCBA98-76543210-11111111-22222222";

class TestServer {
 public:
  // Opens a server on a fresh data folder (or dataDir) and starts it on
  // address:5000, checking scores against the shared dataset (or
  // verifier). Check started() before use.
  explicit TestServer(std::string address, server::ServerOptions options = {},
                      std::filesystem::path dataDir = {},
                      std::shared_ptr<const server::ScoreVerifier> verifier = nullptr);
  ~TestServer();

  bool started() const { return server_ != nullptr && started_; }
  server::ContestServer& operator*() { return *server_; }
  server::ContestServer* operator->() { return server_.get(); }
  const std::string& address() const { return address_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }

  // Stops and closes the server, then opens and starts a new one on the
  // same folder and address.
  bool Restart();
  void Close();  // stop and close; the folder stays until destruction

  RawAnswer Get();
  RawAnswer Post(std::string_view uuid, const std::vector<uint8_t>& body);
  std::vector<std::string> LogLines() const;

 private:
  bool OpenAndStart();

  std::string address_;
  server::ServerOptions options_;
  std::filesystem::path dataDir_;
  std::shared_ptr<const server::ScoreVerifier> verifier_;
  bool ownDir_ = false;
  std::unique_ptr<server::ContestServer> server_;
  bool started_ = false;
  struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

}  // namespace tb::testing
