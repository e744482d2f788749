// The contest server: takes contributors' record tables over HTTP, keeps
// for every tile the best record whose score it could verify, and serves
// the table of those bests. Port 5000, path "/":
//   POST with a "Uuid" header and a 139,216-byte table: 200 once the upload
//        and every improvement it brought are durable in the database.
//   GET: 200 with the 139,216-byte table of verified bests.
// With a dataset folder to hand out (ServerOptions::datasetDir), the same
// port serves the dataset itself under /dataset (server/dataset_share.h);
// the exchange never depends on it (server/dataset_hand_out.h).
// Usable in-process (tests run it on a thread of its own) and by the
// tilebreaker-server program.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/result.h"

namespace tb::server {

inline constexpr uint16_t kContestPort = 5000;

class ScoreVerifier;  // server/score_verifier.h

struct ServerOptions {
  // Bound on each wait for the client's bytes, and on each wait to send.
  std::chrono::seconds ioTimeout{5};
  // Bound on a request's arrival, counted from accept; a client that
  // trickles its request is cut off after this.
  std::chrono::seconds connectionDeadline{30};
  // Uploads whose scores are checked at the same time.
  size_t workerThreads = 16;
  // Workers for everything else (downloads, refusals): never behind uploads.
  size_t downloadThreads = 2;
  // Open connections from one client address, and in all (0: as many as
  // the descriptor limit allows, less a reserve); beyond them a new
  // connection is closed at once.
  size_t connectionsPerAddress = 32;
  size_t maxConnections = 0;
  // Forged claims one client address or "Uuid" may make the server check
  // per minute; beyond them its uploads are refused (429) until the
  // allowance refills. 0: no bound.
  uint32_t forgedPerMinute = 256;
  // Claims of one upload found forged before its remaining claims are
  // rejected without being scored.
  uint32_t maxForgedPerUpload = 32;
  // The dataset folder handed out under /dataset (its manifest and an
  // archive of its images, made in cacheDir); empty: nothing is handed
  // out.
  std::filesystem::path datasetDir;
  // The folder of that archive (created when missing); empty: the data
  // folder.
  std::filesystem::path cacheDir;
  // While the archive cannot be made (no room for it, say), the server
  // serves without it, /dataset answers 503, and it is tried again: when a
  // request asks for it, at most once per datasetRetry, and otherwise once
  // per datasetIdleRetry.
  std::chrono::milliseconds datasetRetry{10'000};
  std::chrono::milliseconds datasetIdleRetry{300'000};
  // The folder of the browser workbench's files, served under /app/ (read
  // once, at Open; server/web_files.h); empty: /app/ is 404 and the
  // dashboard does not link to it.
  std::filesystem::path webDir;
  // Receives the one line logged per request (no line break), on a
  // thread of the log's own, never on one that serves clients. Empty: the
  // lines go to standard error.
  std::function<void(const std::string&)> log;
};

// What the database holds about one contributor.
struct ContributorStats {
  uint64_t uploads = 0;
  uint64_t accepted = 0;      // records that became their tile's best
  uint64_t rejected = 0;      // records out of range or with a score that did not verify
  uint64_t unverifiable = 0;  // claims the server's dataset could not score in full
};

class ContestServer {
 public:
  // Opens the database in dataDir (creating the folder and the database
  // when missing) and loads the table of bests from it. The verifier holds
  // the dataset the scores are checked against; it may be shared by
  // several servers.
  static Result<std::unique_ptr<ContestServer>> Open(const std::filesystem::path& dataDir,
                                                     std::shared_ptr<const ScoreVerifier> verifier,
                                                     ServerOptions options = {});
  // The same, loading the dataset from datasetDir first; the dataset is
  // handed out unless options.datasetDir names another folder.
  static Result<std::unique_ptr<ContestServer>> Open(const std::filesystem::path& dataDir,
                                                     const std::filesystem::path& datasetDir,
                                                     ServerOptions options = {});

  ~ContestServer();  // stops serving
  ContestServer(const ContestServer&) = delete;
  ContestServer& operator=(const ContestServer&) = delete;

  // Binds address:5000 and serves on threads of its own. Returns once
  // connections are accepted; fails when the address cannot be bound (for
  // instance when the port is taken) or the server already runs.
  Status Start(const std::string& address);

  // Stops accepting, finishes the requests in progress and returns.
  // Idempotent; Start may be called again afterwards.
  void Stop();

  // Blocks until Stop() has been called (from another thread).
  void Wait();

  // Returns once every line logged so far has gone to the log.
  void FlushLog() const;

  // Returns once every best served so far has been measured for the
  // dashboard's list of tiles that need a person (which is made in the
  // background); for tests.
  void WaitForSuspects() const;

  // The 139,216 bytes a GET answers with at this moment.
  std::vector<uint8_t> CurrentTable() const;

  // The database's counts for a contributor (text form of the "Uuid", any
  // case); nullopt when it never uploaded.
  Result<std::optional<ContributorStats>> Contributor(std::string_view uuid) const;

 private:
  struct Impl;
  explicit ContestServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tb::server
