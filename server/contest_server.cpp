#include "server/contest_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "server/best_recheck.h"
#include "server/best_table.h"
#include "server/connection_stream.h"
#include "server/contest_store.h"
#include "server/request_log.h"
#include "server/score_verifier.h"
#include "server/upload_review.h"

namespace tb::server {

namespace {

constexpr int kListenBacklog = 1024;
// Request line and headers together; the body comes on top.
constexpr size_t kMaxRequestHeadBytes = 64 * 1024;

// Set when an upload was refused on its headers: its body is left unread
// and the connection closed at once.
thread_local bool tBodyRefused = false;

// The library's HTTP handling over the server's own connection streams
// (see ConnectionStream), and a longer listen backlog than the library's 5,
// which is too short for bursts of one-request connections.
class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(const ConnectionLimits& limits) : limits_(limits) {}

  bool RaiseBacklog(int backlog) {
    const auto sock = svr_sock_.load();
    return sock != INVALID_SOCKET && ::listen(sock, backlog) == 0;
  }

 private:
  // One request per connection: the client opens a fresh one each time,
  // and a kept-alive idle connection would only hold a worker.
  bool process_and_close_socket(int sock) override {
    ConnectionStream stream(sock, limits_);
    bool closed = false;
    tBodyRefused = false;
    const bool ok = process_request(stream, true, closed, nullptr);
    stream.Close(!tBodyRefused);
    return ok;
  }

  ConnectionLimits limits_;
};

// Filled by a request's handler, read by the log line of the same request
// (the library calls both on the worker thread that serves it).
struct RequestNote {
  bool reviewed = false;
  uint32_t accepted = 0;
  uint32_t rejected = 0;
  uint32_t unverifiable = 0;
  size_t bytesOut = 0;
};
thread_local RequestNote tRequestNote;

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The value of a Content-Length header; nullopt when it is no number
// (one too large for 64 bits counts as a huge number).
std::optional<uint64_t> AnnouncedLength(const std::string& value) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || end != value.data() + value.size()) return std::nullopt;
  return ec == std::errc::result_out_of_range ? UINT64_MAX : n;
}

void StderrLog(const std::string& line) {
  static std::mutex m;
  std::string out = line + "\n";
  std::lock_guard lock(m);
  std::fwrite(out.data(), 1, out.size(), stderr);
}

}  // namespace

struct ContestServer::Impl {
  ServerOptions options;
  std::shared_ptr<const ScoreVerifier> verifier;
  std::unique_ptr<ContestStore> store;
  std::unique_ptr<BestTable> best;

  std::mutex runMutex;  // Start and Stop
  std::unique_ptr<HttpServer> http;
  std::thread listener;

  std::mutex waitMutex;
  std::condition_variable waitCv;
  bool running = false;

  void Log(const std::string& line) const { options.log ? options.log(line) : StderrLog(line); }
  void Configure(HttpServer& h);
  void HandleGet(httplib::Response& res) const;
  void HandlePost(const httplib::Request& req, httplib::Response& res) const;
  void LogRequest(const httplib::Request& req, const httplib::Response& res) const;
};

ContestServer::ContestServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ContestServer::~ContestServer() {
  Stop();
}

Result<std::unique_ptr<ContestServer>> ContestServer::Open(
    const std::filesystem::path& dataDir, std::shared_ptr<const ScoreVerifier> verifier,
    ServerOptions options) {
  if (!verifier) return Failure{Error::NotFound, "no dataset to verify scores against"};
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->verifier = std::move(verifier);
  auto store = ContestStore::Open(dataDir);
  if (!store) return store.failure();
  impl->store = std::move(store).value();
  auto bests = impl->store->LoadBests();
  if (!bests) return bests.failure();
  const Impl& self = *impl;
  auto recheck = RecheckBests(*impl->store, *impl->verifier, bests.value(),
                              [&self](const std::string& line) { self.Log(line); });
  if (!recheck) return recheck.failure();
  impl->best = std::make_unique<BestTable>(*impl->store, bests.value());
  return std::unique_ptr<ContestServer>(new ContestServer(std::move(impl)));
}

Result<std::unique_ptr<ContestServer>> ContestServer::Open(const std::filesystem::path& dataDir,
                                                           const std::filesystem::path& datasetDir,
                                                           ServerOptions options) {
  auto verifier = ScoreVerifier::Load(datasetDir);
  if (!verifier) return verifier.failure();
  return Open(dataDir, std::move(verifier).value(), std::move(options));
}

void ContestServer::Impl::Configure(HttpServer& h) {
  const auto io = options.ioTimeout.count();
  const size_t threads = std::max<size_t>(1, options.workerThreads);
  h.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  h.set_keep_alive_max_count(1);
  h.set_read_timeout(io);
  h.set_write_timeout(io);
  h.set_payload_max_length(kRecordTableBytes);
  h.set_tcp_nodelay(true);
  // Address reuse for quick restarts, but no port sharing: a second
  // server on the same address must fail to bind.
  h.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Runs before the library reads a body: an upload announced longer
  // than a table is refused on its header, and nothing of it is read (the
  // library itself would read and discard it).
  h.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    tRequestNote = {};
    if (req.method == "POST" && req.has_header("Content-Length")) {
      const auto length = AnnouncedLength(req.get_header_value("Content-Length"));
      if (!length || *length > kRecordTableBytes) {
        res.status = length ? 413 : 400;
        tBodyRefused = true;
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  h.Get("/", [this](const httplib::Request&, httplib::Response& res) { HandleGet(res); });
  h.Post("/",
         [this](const httplib::Request& req, httplib::Response& res) { HandlePost(req, res); });
  h.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
  });
  h.set_logger(
      [this](const httplib::Request& req, const httplib::Response& res) { LogRequest(req, res); });
}

void ContestServer::Impl::HandleGet(httplib::Response& res) const {
  std::shared_ptr<const PublishedTable> table = best->Current();
  res.status = 200;
  tRequestNote.bytesOut = table->bytes.size();
  res.set_content_provider(table->bytes.size(), "application/octet-stream",
                           [table](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(table->bytes.data() + offset, length);
                           });
}

void ContestServer::Impl::HandlePost(const httplib::Request& req, httplib::Response& res) const {
  auto bad = [&](const char* why) {
    res.status = 400;
    res.set_content(std::string(why) + "\n", "text/plain");
  };
  if (req.get_header_value_count("Uuid") != 1) return bad("exactly one Uuid header needed");
  const auto uuid = CanonicalUuid(req.get_header_value("Uuid"));
  if (!uuid) return bad("Uuid must be four groups of eight hexadecimal digits");
  if (req.body.size() != kRecordTableBytes) return bad("the body must be 139216 bytes");

  const auto body = std::span<const uint8_t, kRecordTableBytes>(
      reinterpret_cast<const uint8_t*>(req.body.data()), kRecordTableBytes);
  Review review =
      ReviewUpload(body, best->Current()->records, *verifier, options.maxForgedPerUpload);

  UploadEntry entry;
  entry.uuid = *uuid;
  entry.peer = req.remote_addr;
  entry.receivedMs = NowMs();
  entry.rejected = review.rejected();
  entry.unverifiable = review.unverifiable;
  entry.changes = std::move(review.verified);
  auto outcome = best->Commit(std::move(entry));
  if (!outcome) {
    Log("database: " + to_string(outcome.failure()));
    res.status = 503;
    res.set_content("upload not stored, try again later\n", "text/plain");
    return;
  }
  tRequestNote.reviewed = true;
  tRequestNote.accepted = outcome.value().accepted;
  tRequestNote.rejected = review.rejected();
  tRequestNote.unverifiable = review.unverifiable;
  res.status = 200;
  res.set_content("accepted " + std::to_string(outcome.value().accepted) + " rejected " +
                      std::to_string(review.rejected()) + " unverifiable " +
                      std::to_string(review.unverifiable) + "\n",
                  "text/plain");
}

void ContestServer::Impl::LogRequest(const httplib::Request& req,
                                     const httplib::Response& res) const {
  RequestLogEntry e;
  e.when = std::chrono::system_clock::now();
  e.peerAddress = req.remote_addr;
  e.peerPort = req.remote_port;
  e.method = req.method;
  e.status = res.status;
  e.bytesIn = req.body.size();
  e.bytesOut = res.body.empty() ? tRequestNote.bytesOut : res.body.size();
  std::string uuidHeader;
  if (req.method == "POST") uuidHeader = req.get_header_value("Uuid");
  e.uuidHeader = uuidHeader;
  e.reviewed = tRequestNote.reviewed;
  e.accepted = tRequestNote.accepted;
  e.rejected = tRequestNote.rejected;
  e.unverifiable = tRequestNote.unverifiable;
  tRequestNote = {};
  Log(FormatRequestLine(e));
}

Status ContestServer::Start(const std::string& address) {
  std::lock_guard lock(impl_->runMutex);
  if (impl_->http) return Failure{Error::NetworkFailed, "the server already runs"};
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
    return Failure{Error::NetworkFailed, address + ": not an IPv4 address"};

  ConnectionLimits limits;
  limits.ioTimeout = impl_->options.ioTimeout;
  limits.deadline = impl_->options.connectionDeadline;
  limits.maxReadBytes = kMaxRequestHeadBytes + kRecordTableBytes;
  auto http = std::make_unique<HttpServer>(limits);
  impl_->Configure(*http);
  const std::string where = address + ":" + std::to_string(kContestPort);
  if (!http->bind_to_port(address, kContestPort))
    return Failure{Error::NetworkFailed, where + ": cannot listen (address in use?)"};
  http->RaiseBacklog(kListenBacklog);  // a short backlog only costs speed

  auto exited = std::make_shared<std::atomic<bool>>(false);
  HttpServer* h = http.get();
  impl_->listener = std::thread([h, exited] {
    h->listen_after_bind();
    exited->store(true);
  });
  // stop() only takes effect once the accept loop runs; wait for it.
  while (!h->is_running() && !exited->load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (exited->load()) {
    impl_->listener.join();
    return Failure{Error::NetworkFailed, where + ": cannot accept connections"};
  }
  impl_->http = std::move(http);
  {
    std::lock_guard w(impl_->waitMutex);
    impl_->running = true;
  }
  return Ok();
}

void ContestServer::Stop() {
  std::lock_guard lock(impl_->runMutex);
  if (impl_->http) {
    impl_->http->stop();
    impl_->listener.join();
    impl_->http.reset();
  }
  {
    std::lock_guard w(impl_->waitMutex);
    impl_->running = false;
  }
  impl_->waitCv.notify_all();
}

void ContestServer::Wait() {
  std::unique_lock w(impl_->waitMutex);
  impl_->waitCv.wait(w, [&] { return !impl_->running; });
}

std::vector<uint8_t> ContestServer::CurrentTable() const {
  auto table = impl_->best->Current();
  return std::vector<uint8_t>(table->bytes.begin(), table->bytes.end());
}

Result<std::optional<ContributorStats>> ContestServer::Contributor(std::string_view uuid) const {
  const auto canonical = CanonicalUuid(uuid);
  if (!canonical) return std::optional<ContributorStats>{};
  return impl_->store->Contributor(*canonical);
}

}  // namespace tb::server
