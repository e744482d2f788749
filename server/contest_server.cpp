#include "server/contest_server.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>
#include <utility>

#include "server/best_recheck.h"
#include "server/best_table.h"
#include "server/connection_loop.h"
#include "server/connection_stream.h"
#include "server/contest_store.h"
#include "server/dashboard.h"
#include "server/dataset_hand_out.h"
#include "server/dataset_share.h"
#include "server/forgery_budget.h"
#include "server/log_writer.h"
#include "server/plain_download.h"
#include "server/request_log.h"
#include "server/score_verifier.h"
#include "server/upload_review.h"

namespace tb::server {

namespace {

// Request line and headers together; the body comes on top.
constexpr size_t kMaxRequestHeadBytes = 64 * 1024;

// Set when an upload was refused on its headers: its body is left unread
// and the connection closed at once.
thread_local bool tBodyRefused = false;
// Set while the request in hand had its body refused by the connection
// loop's head check (the contributor's allowance of forged claims is used
// up).
thread_local bool tRefusedOnHead = false;

// The library's HTTP handling of a request the connection loop has
// received (see ConnectionStream): parsing, routing, answers and the log
// line are the library's, byte for byte.
class HttpServer : public httplib::Server {
 public:
  // The library takes an invalid listening socket for "shutting down" and
  // then stops writing streamed bodies; the socket is the loop's, so a
  // stand-in number (never a descriptor) marks it as serving.
  HttpServer() { svr_sock_ = 1 << 30; }

  LoopAnswer Answer(const ReceivedRequest& request) {
    ConnectionStream stream(request.bytes, request.peerAddress, request.peerPort);
    bool closed = false;
    tBodyRefused = false;
    tRefusedOnHead = request.refusedOnHead;
    process_request(stream, true, closed, nullptr);
    return LoopAnswer{std::move(stream.answer()), !tBodyRefused};
  }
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

// One write for all the lines waiting.
void StderrLog(std::span<const std::string> lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
}

LogWriter::Sink SinkFor(const ServerOptions& options) {
  if (!options.log) return StderrLog;
  return [log = options.log](std::span<const std::string> lines) {
    for (const std::string& line : lines) log(line);
  };
}

}  // namespace

struct ContestServer::Impl {
  ServerOptions options;
  // First in, last out: everything below may log.
  std::unique_ptr<LogWriter> log;
  std::shared_ptr<const ScoreVerifier> verifier;
  std::unique_ptr<ContestStore> store;
  std::unique_ptr<Dashboard> dashboard;  // fed by best's writer: outlives it
  std::unique_ptr<BestTable> best;

  std::unique_ptr<ForgeryBudget> budget;
  std::unique_ptr<DatasetHandOut> handOut;  // null: no dataset handed out

  std::mutex runMutex;  // Start and Stop
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<ConnectionLoop> loop;

  std::mutex waitMutex;
  std::condition_variable waitCv;
  bool running = false;

  void Log(std::string line) const { log->Push(std::move(line)); }
  void Configure(HttpServer& h);
  void HandleGet(httplib::Response& res) const;
  void HandleDashboard(const httplib::Request& req, httplib::Response& res) const;
  std::optional<ReadyAnswer> QuickGet(std::string_view request, std::string_view peerAddress,
                                      int peerPort) const;
  std::optional<ReadyAnswer> QuickDataset(std::string_view request, std::string_view peerAddress,
                                          int peerPort) const;
  void HandleDataset(const httplib::Request& req, httplib::Response& res) const;
  void HandlePost(const httplib::Request& req, httplib::Response& res) const;
  // The dataset's answer, with the share it comes from (held while sent).
  std::pair<std::shared_ptr<const DatasetShare>, DatasetAnswer> AnswerDataset(
      std::string_view method, std::string_view target,
      std::optional<std::string_view> range) const;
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
  impl->log = std::make_unique<LogWriter>(SinkFor(impl->options));
  impl->verifier = std::move(verifier);
  impl->budget = std::make_unique<ForgeryBudget>(impl->options.forgedPerMinute);
  auto store = ContestStore::Open(dataDir);
  if (!store) return store.failure();
  impl->store = std::move(store).value();
  auto bests = impl->store->LoadBests();
  if (!bests) return bests.failure();
  const Impl& self = *impl;
  auto recheck = RecheckBests(*impl->store, *impl->verifier, bests.value(),
                              [&self](const std::string& line) { self.Log(line); });
  if (!recheck) return recheck.failure();
  auto seed = impl->store->LoadDashboardSeed();
  if (!seed) return seed.failure();
  if (!impl->options.datasetDir.empty()) {
    DatasetHandOut::Settings hand;
    hand.datasetDir = impl->options.datasetDir;
    hand.cacheDir = impl->options.cacheDir.empty() ? dataDir : impl->options.cacheDir;
    hand.side = impl->verifier->side();
    hand.retry = impl->options.datasetRetry;
    hand.idleRetry = impl->options.datasetIdleRetry;
    hand.log = [&self](const std::string& line) { self.Log(line); };
    impl->handOut = std::make_unique<DatasetHandOut>(std::move(hand));
  }
  impl->dashboard = std::make_unique<Dashboard>(impl->verifier, bests.value(), seed.value());
  impl->best = std::make_unique<BestTable>(
      *impl->store, bests.value(),
      [d = impl->dashboard.get()](std::span<const UploadEntry> done) { d->Apply(done); });
  return std::unique_ptr<ContestServer>(new ContestServer(std::move(impl)));
}

Result<std::unique_ptr<ContestServer>> ContestServer::Open(const std::filesystem::path& dataDir,
                                                           const std::filesystem::path& datasetDir,
                                                           ServerOptions options) {
  auto verifier = ScoreVerifier::Load(datasetDir);
  if (!verifier) return verifier.failure();
  if (options.datasetDir.empty()) options.datasetDir = datasetDir;
  return Open(dataDir, std::move(verifier).value(), std::move(options));
}

void ContestServer::Impl::Configure(HttpServer& h) {
  h.set_keep_alive_max_count(1);
  h.set_payload_max_length(kRecordTableBytes);
  // Runs before the library reads a body: an upload announced longer
  // than a table is refused on its header, and nothing of it is read (the
  // library itself would read and discard it); so is one from a client
  // whose allowance of forged claims is used up. The dashboard's paths
  // are answered here, whatever the method.
  h.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    tRequestNote = {};
    if (IsDashboardPath(req.path)) {
      HandleDashboard(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (IsDatasetPath(req.path)) {
      HandleDataset(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "POST") return httplib::Server::HandlerResponse::Unhandled;
    if (req.has_header("Content-Length")) {
      const auto length = AnnouncedLength(req.get_header_value("Content-Length"));
      if (!length || *length > kRecordTableBytes) {
        res.status = length ? 413 : 400;
        tBodyRefused = true;
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (tRefusedOnHead) {
      res.status = 429;
      res.set_content("too many forged claims from this contributor; try again later\n",
                      "text/plain");
      tBodyRefused = true;
      return httplib::Server::HandlerResponse::Handled;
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

// Dashboard requests take no body; one sent along (with a method other
// than GET or HEAD) only earns a 405.
void ContestServer::Impl::HandleDashboard(const httplib::Request& req,
                                          httplib::Response& res) const {
  DashboardAnswer a =
      dashboard->Answer(req.method, req.target, req.get_header_value("If-None-Match"));
  res.status = a.status;
  for (auto& [name, value] : a.headers) res.set_header(name, value);
  if (a.status == 304) return;
  tRequestNote.bytesOut = a.body->size();
  auto body = std::move(a.body);
  res.set_content_provider(body->size(), a.contentType.c_str(),
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

// Requests for the dataset that reach the library: those the connection
// loop did not answer itself, because they came with a body or with bytes
// after their head. Their method and path get the same answers; the
// archive itself is sent only by the loop, from its file.
void ContestServer::Impl::HandleDataset(const httplib::Request& req, httplib::Response& res) const {
  const std::optional<std::string> range =
      req.has_header("Range") ? std::optional(req.get_header_value("Range")) : std::nullopt;
  DatasetAnswer a = AnswerDataset(req.method, req.target, range).second;
  if (a.status / 100 == 2 && req.path == sync::kArchivePath) {
    res.status = 400;
    res.set_content("send a request for the archive alone, with nothing after its head\n",
                    "text/plain");
    return;
  }
  res.status = a.status;
  for (auto& [name, value] : a.headers) res.set_header(name, value);
  if (!a.memory) return;
  tRequestNote.bytesOut = a.memory->size();
  auto body = std::move(a.memory);
  res.set_content_provider(body->size(), a.contentType.c_str(),
                           [body](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

// A request under /dataset with no body, answered by the connection loop
// itself (the archive from its file, the rest from memory).
std::optional<ReadyAnswer> ContestServer::Impl::QuickDataset(std::string_view request,
                                                             std::string_view peerAddress,
                                                             int peerPort) const {
  const std::optional<RequestHead> head = ScanRequestHead(request);
  if (!head || head->bytes != request.size() || !head->version.starts_with("HTTP/1.") ||
      !IsDatasetPath(std::string_view(head->target).substr(0, head->target.find('?'))))
    return std::nullopt;
  struct Held {
    std::shared_ptr<const DatasetShare> share;
    DatasetAnswer answer;
  };
  auto held = std::make_shared<Held>();
  std::tie(held->share, held->answer) = AnswerDataset(head->method, head->target, head->range);
  const DatasetAnswer& a = held->answer;
  RequestLogEntry e;
  e.when = std::chrono::system_clock::now();
  e.peerAddress = peerAddress;
  e.peerPort = peerPort;
  e.method = head->method;
  e.status = a.status;
  e.bytesOut = size_t(a.bodyBytes());
  Log(FormatRequestLine(e));
  ReadyAnswer ready;
  ready.head = a.head;
  if (a.memory) ready.body = *a.memory;
  ready.file = a.file;
  ready.fileOffset = a.fileOffset;
  ready.fileLength = a.fileLength;
  ready.keep = std::move(held);
  return ready;
}

std::pair<std::shared_ptr<const DatasetShare>, DatasetAnswer> ContestServer::Impl::AnswerDataset(
    std::string_view method, std::string_view target, std::optional<std::string_view> range) const {
  if (!handOut) return {nullptr, RespondToDatasetRequest(nullptr, method, target, range)};
  std::shared_ptr<const DatasetShare> share = handOut->Current();
  DatasetAnswer a = RespondToDatasetRequest(share.get(), method, target, range, NoShare::NotReady);
  return {std::move(share), std::move(a)};
}

std::optional<ReadyAnswer> ContestServer::Impl::QuickGet(std::string_view request,
                                                         std::string_view peerAddress,
                                                         int peerPort) const {
  static_assert(kRecordTableBytes == 139216, "the ready head announces this length");
  if (!IsPlainDownload(request)) return QuickDataset(request, peerAddress, peerPort);
  std::shared_ptr<const PublishedTable> table = best->Current();
  if (table->bytes.size() != kRecordTableBytes) return std::nullopt;
  RequestLogEntry e;
  e.when = std::chrono::system_clock::now();
  e.peerAddress = peerAddress;
  e.peerPort = peerPort;
  e.method = "GET";
  e.status = 200;
  e.bytesOut = table->bytes.size();
  Log(FormatRequestLine(e));
  const std::string_view body = table->bytes;
  return ReadyAnswer{std::move(table), kPlainDownloadHead, body};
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
  const uint32_t maxForged =
      std::min(options.maxForgedPerUpload, budget->Remaining(req.remote_addr, *uuid));
  Review review = ReviewUpload(body, best->Current()->records, *verifier, maxForged);
  budget->Charge(req.remote_addr, *uuid, review.forged);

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
  if (impl_->loop) return Failure{Error::NetworkFailed, "the server already runs"};
  auto http = std::make_unique<HttpServer>();
  impl_->Configure(*http);

  LoopOptions o;
  o.ioTimeout = impl_->options.ioTimeout;
  o.deadline = impl_->options.connectionDeadline;
  o.maxHeadBytes = kMaxRequestHeadBytes;
  o.maxBodyBytes = kRecordTableBytes;
  o.perAddress = impl_->options.connectionsPerAddress;
  o.maxConnections = impl_->options.maxConnections;
  o.downloadThreads = impl_->options.downloadThreads;
  o.uploadThreads = impl_->options.workerThreads;
  HttpServer* h = http.get();
  Impl* impl = impl_.get();
  auto loop = ConnectionLoop::Start(
      address, kContestPort, o, [h](const ReceivedRequest& r) { return h->Answer(r); },
      [impl](const RequestHead& head, std::string_view peer) {
        // A client that forged lately is let in again only once its
        // allowance covers a whole upload's worth of checks; a trickle of
        // uploads each checked a little would still cost a commit each.
        const uint32_t admitAt = std::max<uint32_t>(
            1, std::min(impl->options.maxForgedPerUpload, impl->options.forgedPerMinute));
        return head.method != "POST" || impl->budget->Remaining(peer, head.uuid) >= admitAt;
      },
      [impl](std::string_view request, std::string_view peer, int port) {
        return impl->QuickGet(request, peer, port);
      });
  if (!loop) return loop.failure();
  impl_->http = std::move(http);
  impl_->loop = std::move(loop).value();
  {
    std::lock_guard w(impl_->waitMutex);
    impl_->running = true;
  }
  return Ok();
}

void ContestServer::Stop() {
  std::lock_guard lock(impl_->runMutex);
  if (impl_->loop) {
    impl_->loop->Stop();
    impl_->loop.reset();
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

void ContestServer::FlushLog() const {
  impl_->log->Flush();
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
