// tilebreaker-cli solve --dir D [--tiles SPEC] [--table FILE] [--effort N]
// [--threads N] [--seed S] [--keep layers|masks] [--json]: searches a
// breakdown for each chosen tile, starting from its stored record, and
// writes back only the records the search made strictly better. With
// --keep the search keeps the stored record's layer count (and masks).
// Exit 0 when done, 2 on bad options or an unusable directory (nothing
// written), 1 when the table cannot be written, 130 after SIGINT/SIGTERM
// (the tiles in hand are finished and saved).
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "cli/progress_bar.h"
#include "data/local_files.h"
#include "data/record_table.h"
#include "data/safe_save.h"
#include "data/tile_spec.h"
#include "data/worker_threads.h"
#include "imaging/dataset.h"
#include "solver/solve_run.h"

namespace tb::cli {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSaveEvery = std::chrono::seconds(30);

struct SolveCommandOptions {
  std::string dir, tiles, table;
  uint32_t effort = solver::kDefaultEffort;
  unsigned threads = 0;
  uint64_t seed = 0;
  solver::Keep keep = solver::Keep::Nothing;
  bool json = false;
};

// The first SIGINT/SIGTERM stops taking new tiles, the second also cuts
// the searches in hand short (each still returns the best it has). Setting
// lock-free atomics is safe in a signal handler.
std::atomic<bool> gStop{false}, gCancel{false};
static_assert(std::atomic<bool>::is_always_lock_free);
extern "C" void OnStopSignal(int) {
  if (gStop.exchange(true)) gCancel.store(true);
}

class StopSignals {
 public:
  StopSignals() {
    gStop = false;
    gCancel = false;
    oldInt_ = std::signal(SIGINT, OnStopSignal);
    oldTerm_ = std::signal(SIGTERM, OnStopSignal);
  }
  ~StopSignals() {
    std::signal(SIGINT, oldInt_);
    std::signal(SIGTERM, oldTerm_);
  }
  bool stopped() const { return gStop.load(); }

 private:
  void (*oldInt_)(int);
  void (*oldTerm_)(int);
};

// The table as stored, kept as bytes so that the records the run does not
// improve are written back exactly as they were.
struct StoredTable {
  std::string path;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kRecordTableBytes);
  RecordTable records;
};

bool LoadStoredTable(const std::string& path, StoredTable& out) {
  out.path = path;
  FillEmpty(out.records);
  EncodeRecordTable(out.records, std::span<uint8_t, kRecordTableBytes>(out.bytes));
  auto bytes = ReadWholeFile(path, kRecordTableBytes);
  if (!bytes) {
    if (bytes.error() == Error::NotFound) return true;  // every record empty
    std::fprintf(stderr, "error: %s\n", to_string(bytes.failure()).c_str());
    return false;
  }
  const std::string& b = bytes.value();
  const size_t covered =
      DecodeRecordTable({reinterpret_cast<const uint8_t*>(b.data()), b.size()}, out.records);
  std::memcpy(out.bytes.data(), b.data(), covered * kRecordBytes);
  if (covered < kTileCount)
    std::fprintf(stderr, "warning: %s holds %zu of %u records; the rest count as empty\n",
                 path.c_str(), covered, kTileCount);
  return true;
}

struct Summary {
  size_t tiles = 0, improved = 0, exact = 0, unreadable = 0;
  uint64_t scoreBefore = 0, scoreAfter = 0;
  double seconds = 0;
};

// The run's results go into the stored table; it is saved every 30 s while
// records changed, and at the end.
class SolveRun {
 public:
  SolveRun(const Dataset& d, StoredTable& table, const std::vector<uint32_t>& tiles,
           const SolveCommandOptions& o)
      : d_(d), table_(table), tiles_(tiles), o_(o) {}

  // False when a save failed.
  bool run(Summary& s) {
    StopSignals signals;
    const auto begin = Clock::now();
    lastSave_ = begin;
    ProgressBar bar("solve", tiles_.size());
    solver::RunOptions options;
    options.effort = o_.effort;
    options.seed = o_.seed;
    options.keep = o_.keep;
    options.threads = o_.threads;
    options.stop = &gStop;
    options.cancel = &gCancel;
    options.progress = [&](const ProgressReport& p) {
      bar.update(p.done);
      std::lock_guard lock(mutex_);
      if (Clock::now() - lastSave_ >= kSaveEvery && dirty_) {
        saved_ = saveLocked() && saved_;
        lastSave_ = Clock::now();
      }
    };
    options.finished = [this](const solver::TileOutcome& out) { take(out); };
    solver::SolveTiles(
        d_.nearest, d_.views, [this](uint32_t t) { return d_.target(t); }, tiles_, table_.records,
        options);
    bar.finish();
    std::lock_guard lock(mutex_);
    s = summary_;
    s.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    interrupted_ = signals.stopped();
    if (dirty_) saved_ = saveLocked() && saved_;
    return saved_;
  }
  bool interrupted() const { return interrupted_; }

 private:
  // A finished tile: counted, and kept when the search improved it.
  void take(const solver::TileOutcome& out) {
    std::lock_guard lock(mutex_);
    if (out.unreadable) {
      ++summary_.unreadable;
      if (summary_.unreadable <= 5)
        std::fprintf(stderr, "\nwarning: tile %u skipped: %s\n", out.tile,
                     to_string(*out.unreadable).c_str());
      return;
    }
    const solver::SolveResult& r = out.result;
    ++summary_.tiles;
    summary_.scoreBefore += out.start.score;
    summary_.scoreAfter += r.record.score;
    if (r.record.score == 0) ++summary_.exact;
    if (r.improved) {
      ++summary_.improved;
      table_.records[out.tile] = r.record;
      EncodeRecord(r.record, table_.bytes.data() + size_t{out.tile} * kRecordBytes);
      dirty_ = true;
    }
  }

  // Called with the mutex held.
  bool saveLocked() {
    auto st = SaveFileAtomically(table_.path, table_.bytes);
    if (!st) {
      std::fprintf(stderr, "\nerror: %s\n", to_string(st.failure()).c_str());
      return false;
    }
    dirty_ = false;
    return true;
  }

  const Dataset& d_;
  StoredTable& table_;
  const std::vector<uint32_t>& tiles_;
  const SolveCommandOptions& o_;
  std::mutex mutex_;
  Clock::time_point lastSave_;
  bool dirty_ = false;
  bool saved_ = true;
  bool interrupted_ = false;
  Summary summary_;
};

int RunSolve(const SolveCommandOptions& o) {
  std::vector<uint32_t> tiles;
  if (o.tiles.empty()) {
    for (uint32_t t = 0; t <= kLastTile; ++t) tiles.push_back(t);
  } else {
    auto parsed = ParseTileSpec(o.tiles);
    if (!parsed) {
      std::fprintf(stderr, "error: --tiles: %s\n", to_string(parsed.failure()).c_str());
      return 2;
    }
    tiles = std::move(parsed).value();
  }
  if (o.effort == 0) {
    std::fprintf(stderr, "error: --effort must be at least 1\n");
    return 2;
  }
  auto ds = LoadDatasetOrReport(o.dir);
  if (!ds) return 2;
  if (ds->report.side == 0) {
    std::fprintf(stderr, "error: %s holds no usable source tiles or masks\n", o.dir.c_str());
    return 2;
  }
  StoredTable table;
  if (!LoadStoredTable(o.table.empty() ? (fs::path(o.dir) / kRecordFile).string() : o.table, table))
    return 2;

  Summary s;
  SolveRun run(*ds, table, tiles, o);
  const bool saved = run.run(s);
  const double perTile = s.tiles ? s.seconds / double(s.tiles) : 0.0;
  std::printf(
      "%s: %zu tiles searched, %zu improved, %zu exact (score 0)%s\n"
      "scores: %llu before, %llu after\n"
      "time: %.1f s, %.4f s per tile (%u threads)\n",
      run.interrupted() ? "interrupted" : "done", s.tiles, s.improved, s.exact,
      s.unreadable ? (", " + std::to_string(s.unreadable) + " unreadable").c_str() : "",
      static_cast<unsigned long long>(s.scoreBefore), static_cast<unsigned long long>(s.scoreAfter),
      s.seconds, perTile, WorkerCount(o.threads));
  if (o.json)
    std::printf(
        "{\"tiles\":%zu,\"improved\":%zu,\"exact\":%zu,\"scoreBefore\":%llu,\"scoreAfter\":%llu,"
        "\"secondsPerTile\":%.6f}\n",
        s.tiles, s.improved, s.exact, static_cast<unsigned long long>(s.scoreBefore),
        static_cast<unsigned long long>(s.scoreAfter), perTile);
  std::fflush(stdout);
  if (run.interrupted()) return 130;
  return saved ? 0 : 1;
}

const CommandRegistrar kRegistrar("solve", [](CLI::App& app, int* status) {
  auto o = std::make_shared<SolveCommandOptions>();
  auto* cmd = app.add_subcommand("solve", "Search breakdowns and keep the ones that score better");
  cmd->add_option("--dir", o->dir, "dataset directory")->required();
  cmd->add_option("--tiles", o->tiles, "tiles, e.g. 0-99,250,4000-4010 (default: all)");
  cmd->add_option("--table", o->table, "record table (default DIR/breaked.bin)");
  cmd->add_option("--effort", o->effort, "search work per tile")->capture_default_str();
  cmd->add_option("--threads", o->threads, "worker threads (default: all cores)");
  cmd->add_option("--seed", o->seed, "seed of the search's random restarts")->capture_default_str();
  const std::map<std::string, solver::Keep> keeps{{"layers", solver::Keep::Layers},
                                                  {"masks", solver::Keep::Masks}};
  cmd->add_option("--keep", o->keep,
                  "keep what each stored record has: layers (its layer count) or masks (its "
                  "layer count and masks)")
      ->transform(CLI::CheckedTransformer(keeps));
  cmd->add_flag("--json", o->json, "print the summary as JSON on the last line");
  cmd->callback([o, status] { *status = RunSolve(*o); });
});

}  // namespace
}  // namespace tb::cli
