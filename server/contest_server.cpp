#include "server/contest_server.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <utility>

#include "server/best_recheck.h"
#include "server/best_table.h"
#include "server/connection_loop.h"
#include "server/contest_store.h"
#include "server/dashboard.h"
#include "server/dataset_hand_out.h"
#include "server/dataset_share.h"
#include "server/forgery_budget.h"
#include "server/http_reply.h"
#include "server/log_writer.h"
#include "server/request_log.h"
#include "server/score_verifier.h"
#include "server/upload_review.h"
#include "server/web_files.h"

namespace tb::server {

namespace {

// Request line and headers together; the body comes on top.
constexpr size_t kMaxRequestHeadBytes = 64 * 1024;
constexpr const char* kTableType = "application/octet-stream";

// One request from its arrival to its log line: what the connection loop
// handed over, and what its handler found out on the way.
struct RequestContext {
  const Incoming& in;
  const HttpRequest& request;
  // An upload's review, for the log line.
  bool reviewed = false;
  uint32_t accepted = 0;
  uint32_t rejected = 0;
  uint32_t unverifiable = 0;
};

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
  // The heads of the table's answers to GET and to HEAD: every table has
  // the same length, so they are made once.
  std::string tableHeads[2];

  std::unique_ptr<ForgeryBudget> budget;
  std::unique_ptr<DatasetHandOut> handOut;  // null: no dataset handed out
  std::shared_ptr<const WebFiles> web;      // null: no page served

  std::mutex runMutex;  // Start and Stop
  std::unique_ptr<ConnectionLoop> loop;

  std::mutex waitMutex;
  std::condition_variable waitCv;
  bool running = false;

  void Log(std::string line) const { log->Push(std::move(line)); }
  bool Admit(const HttpRequest& request, std::string_view peerAddress) const;
  ConnectionLoop::Lane LaneOf(const Incoming& in) const;
  HttpReply Answer(const Incoming& in) const;
  HttpReply Respond(RequestContext& ctx) const;
  HttpReply AnswerTable(std::string_view method) const;
  HttpReply AnswerUpload(RequestContext& ctx) const;
  HttpReply AnswerDashboard(const HttpRequest& request) const;
  HttpReply AnswerDataset(const RequestContext& ctx) const;
  void LogRequest(const RequestContext& ctx, const HttpReply& reply) const;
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
  if (!impl->options.webDir.empty()) {
    auto web = WebFiles::Load(impl->options.webDir);
    if (!web) return Failure{web.failure().code, "web: " + web.failure().detail};
    impl->web = std::move(web).value();
  }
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
  impl->dashboard = std::make_unique<Dashboard>(impl->verifier, bests.value(), seed.value(),
                                                impl->web != nullptr);
  impl->best = std::make_unique<BestTable>(
      *impl->store, bests.value(),
      [d = impl->dashboard.get()](std::span<const UploadEntry> done) { d->Apply(done); });
  for (const bool head : {false, true})
    impl->tableHeads[head] =
        Reply(200, head ? "HEAD" : "GET", kTableType, impl->best->Current()->bytes, nullptr).head;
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

// A client that forged lately may upload again only once its allowance
// covers a whole upload's worth of checks; a trickle of uploads each
// checked a little would still cost a commit each. Its uploads' bodies are
// not read meanwhile.
bool ContestServer::Impl::Admit(const HttpRequest& request, std::string_view peerAddress) const {
  const uint32_t admitAt =
      std::max<uint32_t>(1, std::min(options.maxForgedPerUpload, options.forgedPerMinute));
  return request.method != "POST" ||
         budget->Remaining(peerAddress, request.Header("Uuid").value_or("")) >= admitAt;
}

// The downloads, of the table and of the dataset, are answered by the
// connection loop itself; an upload whose scores are checked waits for a
// worker of its own kind, everything else (refusals first of all) for
// one of the others. A flood of requests that are refused so takes its
// turn behind the workers, never the loop's time from the downloads.
ConnectionLoop::Lane ContestServer::Impl::LaneOf(const Incoming& in) const {
  const Framed& f = in.framed;
  const HttpRequest& r = f.request;
  if (f.state == Framed::State::Complete && !in.bodyRefused) {
    if (f.route == Route::Dataset ||
        (r.path == "/" && (r.method == "GET" || r.method == "HEAD") && f.route == Route::Exchange))
      return ConnectionLoop::Lane::Loop;
    if (r.method == "POST" && r.path == "/" && r.body.size() == kRecordTableBytes)
      return ConnectionLoop::Lane::Uploads;
  }
  return ConnectionLoop::Lane::Downloads;
}

HttpReply ContestServer::Impl::Answer(const Incoming& in) const {
  RequestContext ctx{in, in.framed.request};
  HttpReply reply;
  try {
    reply = Respond(ctx);
  } catch (...) {
    reply = EmptyReply(500, ctx.request.method);
  }
  // A client that asked to be told to go on with its body and was not
  // yet is told before the answer. The dataset's answers go without.
  if (in.framed.expectContinue && !in.continueSent && in.framed.route != Route::Dataset)
    reply.head.insert(0, kContinue);
  LogRequest(ctx, reply);
  return reply;
}

HttpReply ContestServer::Impl::Respond(RequestContext& ctx) const {
  const Framed& f = ctx.in.framed;
  const HttpRequest& r = ctx.request;
  if (f.state == Framed::State::Refused) {
    HttpReply reply = EmptyReply(f.status, r.method);
    reply.drain = !f.bodyRefused;
    return reply;
  }
  if (ctx.in.bodyRefused) {
    HttpReply reply =
        TextReply(429, r.method, "too many forged claims from this contributor; try again later\n");
    reply.drain = false;
    return reply;
  }
  if (f.route == Route::Dashboard) return AnswerDashboard(r);
  if (f.route == Route::Dataset) return AnswerDataset(ctx);
  if (f.route == Route::Web) {
    if (!web) return TextReply(404, r.method, "no page is installed with this server\n");
    return web->Answer(r.method, r.path, r.Header("If-None-Match").value_or(""),
                       r.Header("Accept-Encoding").value_or(""));
  }
  if (r.path == "/" && (r.method == "GET" || r.method == "HEAD")) return AnswerTable(r.method);
  if (r.path == "/" && r.method == "POST") return AnswerUpload(ctx);
  // Nothing else is served. The methods of HTTP that cannot apply to a
  // path here are a bad request.
  const bool pathMethod = r.method != "CONNECT" && r.method != "TRACE" && r.method != "PRI";
  return EmptyReply(pathMethod ? 404 : 400, r.method);
}

HttpReply ContestServer::Impl::AnswerTable(std::string_view method) const {
  static_assert(kRecordTableBytes == 139216, "every table's answer has the same head");
  HttpReply reply;
  reply.status = 200;
  reply.head = tableHeads[method == "HEAD"];
  std::shared_ptr<const PublishedTable> table = best->Current();
  reply.loggedBytes = table->bytes.size();
  if (method != "HEAD") {
    reply.body = table->bytes;
    reply.keep = std::move(table);
  }
  return reply;
}

// Dashboard requests take no body; one sent along (with a method other
// than GET or HEAD) only earns a 405.
HttpReply ContestServer::Impl::AnswerDashboard(const HttpRequest& r) const {
  DashboardAnswer a = dashboard->Answer(r.method, r.target, r.Header("If-None-Match").value_or(""));
  if (a.status == 304) return Reply(304, r.method, {}, {}, nullptr, std::move(a.headers));
  const std::string_view body = *a.body;
  return Reply(a.status, r.method, a.contentType, body, std::move(a.body), std::move(a.headers));
}

// The dataset's answers, the archive from its file. A request with bytes
// after its head does not get the archive: it is only sent alone.
HttpReply ContestServer::Impl::AnswerDataset(const RequestContext& ctx) const {
  const HttpRequest& r = ctx.request;
  const auto range = r.Header("Range");
  HttpReply reply = handOut ? RespondToDatasetRequest(handOut->Current(), r.method, r.target, range,
                                                      NoShare::NotReady)
                            : RespondToDatasetRequest(nullptr, r.method, r.target, range);
  if (ctx.in.bytesAfter && reply.status / 100 == 2 && r.path == sync::kArchivePath)
    return TextReply(400, r.method,
                     "send a request for the archive alone, with nothing after its head\n");
  return reply;
}

HttpReply ContestServer::Impl::AnswerUpload(RequestContext& ctx) const {
  const HttpRequest& r = ctx.request;
  auto bad = [&](const char* why) { return TextReply(400, r.method, std::string(why) + "\n"); };
  if (r.HeaderCount("Uuid") != 1) return bad("exactly one Uuid header needed");
  const auto uuid = CanonicalUuid(*r.Header("Uuid"));
  if (!uuid) return bad("Uuid must be four groups of eight hexadecimal digits");
  if (r.body.size() != kRecordTableBytes) return bad("the body must be 139216 bytes");

  const auto body = std::span<const uint8_t, kRecordTableBytes>(
      reinterpret_cast<const uint8_t*>(r.body.data()), kRecordTableBytes);
  const std::string& peer = ctx.in.peerAddress;
  const uint32_t maxForged = std::min(options.maxForgedPerUpload, budget->Remaining(peer, *uuid));
  Review review = ReviewUpload(body, best->Current()->records, *verifier, maxForged);
  budget->Charge(peer, *uuid, review.forged);

  UploadEntry entry;
  entry.uuid = *uuid;
  entry.peer = peer;
  entry.receivedMs = NowMs();
  entry.rejected = review.rejected();
  entry.unverifiable = review.unverifiable;
  entry.changes = std::move(review.verified);
  auto outcome = best->Commit(std::move(entry));
  if (!outcome) {
    Log("database: " + to_string(outcome.failure()));
    return TextReply(503, r.method, "upload not stored, try again later\n");
  }
  ctx.reviewed = true;
  ctx.accepted = outcome.value().accepted;
  ctx.rejected = review.rejected();
  ctx.unverifiable = review.unverifiable;
  return TextReply(200, r.method,
                   "accepted " + std::to_string(ctx.accepted) + " rejected " +
                       std::to_string(ctx.rejected) + " unverifiable " +
                       std::to_string(ctx.unverifiable) + "\n");
}

// A request whose head could not be read has no known client (the log
// shows "-:-1"), as far as its method and Uuid could be read.
void ContestServer::Impl::LogRequest(const RequestContext& ctx, const HttpReply& reply) const {
  const HttpRequest& r = ctx.request;
  const bool known = ctx.in.framed.headRead;
  RequestLogEntry e;
  e.when = std::chrono::system_clock::now();
  e.peerAddress = known ? std::string_view(ctx.in.peerAddress) : std::string_view();
  e.peerPort = known ? ctx.in.peerPort : -1;
  e.method = r.method;
  e.status = reply.status;
  e.bytesIn = ctx.in.bodyRefused ? 0 : r.body.size();
  e.bytesOut = size_t(reply.loggedBytes);
  if (r.method == "POST") e.uuidHeader = r.Header("Uuid").value_or("");
  e.reviewed = ctx.reviewed;
  e.accepted = ctx.accepted;
  e.rejected = ctx.rejected;
  e.unverifiable = ctx.unverifiable;
  Log(FormatRequestLine(e));
}

Status ContestServer::Start(const std::string& address) {
  std::lock_guard lock(impl_->runMutex);
  if (impl_->loop) return Failure{Error::NetworkFailed, "the server already runs"};
  LoopOptions o;
  o.ioTimeout = impl_->options.ioTimeout;
  o.deadline = impl_->options.connectionDeadline;
  o.limits = {kMaxRequestHeadBytes, kRecordTableBytes};
  o.perAddress = impl_->options.connectionsPerAddress;
  o.maxConnections = impl_->options.maxConnections;
  o.downloadThreads = impl_->options.downloadThreads;
  o.uploadThreads = impl_->options.workerThreads;
  const Impl* impl = impl_.get();
  ConnectionLoop::Service service;
  service.admit = [impl](const HttpRequest& r, std::string_view peer) {
    return impl->Admit(r, peer);
  };
  service.lane = [impl](const Incoming& in) { return impl->LaneOf(in); };
  service.answer = [impl](const Incoming& in) { return impl->Answer(in); };
  auto loop = ConnectionLoop::Start(address, kContestPort, o, std::move(service));
  if (!loop) return loop.failure();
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

void ContestServer::WaitForSuspects() const {
  impl_->dashboard->suspects().WaitSettled();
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
