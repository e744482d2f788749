// The window's search of many tiles, timed in a real window (run it under
// Xvfb, on a dataset made by `tilebreaker-cli demo`):
//
//   batch_window_bench --dir D [--tiles 0-399] [--threads N] [--effort E]
//     opens the window in a scratch folder linked to D (no records), runs
//     "Подобрать для всех" over the tiles at the default effort (or
//     --effort) and prints the run's tiles per second;
//     bench/batch_vs_cli.sh sets it beside `tilebreaker-cli solve` on the
//     same tiles.
//   batch_window_bench --dir D --keys N [--threads N] [--effort E]
//     sends N tile steps (Ctrl+N) as real X key events with xdotool, first
//     with the window idle, then while a run over every tile (at ten times
//     the default effort, so that it outlasts the keys) keeps all the
//     workers busy, and prints percentiles of the time from the key's
//     sending to the window's repaint of the new tile, and from its arrival
//     in the window to that repaint.
#include <wx/eventfilter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/window_bench_setup.h"
#include "data/tile_spec.h"
#include "data/worker_threads.h"
#include "ui/batch_command.h"
#include "ui/breaker_frame.h"
#include "ui/ui_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string dir;
  std::string tiles = "0-399";
  unsigned threads = 0;
  int keys = 0;
  uint32_t effort = 0;  // 0: the default (the key test: ten times it, to outlast the keys)
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i], v = argv[i + 1];
    if (a == "--dir")
      o.dir = v;
    else if (a == "--tiles")
      o.tiles = v;
    else if (a == "--threads")
      o.threads = unsigned(std::stoul(v));
    else if (a == "--keys")
      o.keys = std::stoi(v);
    else if (a == "--effort")
      o.effort = uint32_t(std::stoul(v));
    else
      return false;
  }
  return !o.dir.empty();
}

int RunThroughput(BreakerFrame* f, const Options& o) {
  auto tiles = tb::ParseTileSpec(o.tiles);
  if (!tiles) return 2;
  const size_t count = tiles.value().size();
  f->Batch().Threads = o.threads;
  const uint32_t effort = o.effort ? o.effort : tb::solver::kDefaultEffort;
  if (!f->Batch().Start(std::move(tiles).value(), effort)) return 2;
  tb::bench::RunLoopUntil([&] { return !f->Batch().Running(); });
  const tb::ui::BatchProgress& p = f->Batch().Progress();
  std::printf("window: %zu tiles in %.3f s, %.2f tiles/s (%u threads), %zu improved\n", p.done,
              p.seconds, double(p.done) / p.seconds, tb::WorkerCount(o.threads), p.improved);
  std::printf("{\"tiles\":%zu,\"seconds\":%.4f,\"tilesPerSecond\":%.4f}\n", count, p.seconds,
              double(p.done) / p.seconds);
  return 0;
}

// Key latencies, each from the moment the key is handed to xdotool (one
// process, reading its commands as they come) to the first paint of the
// target panel that shows another tile; and from the key's arrival in the
// window (its first event, the char hook) to that paint.
class KeyProbe : public wxEventFilter {
 public:
  explicit KeyProbe(BreakerFrame* f) : f_(f) {
    wxEvtHandler::AddFilter(this);
    f->TargetPanel->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
      e.Skip();
      std::lock_guard lock(m_);
      if (!waiting_ || f_->CurrentTile == from_) return;
      end_ = Clock::now();
      waiting_ = false;
      cv_.notify_one();
    });
  }
  ~KeyProbe() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_CHAR_HOOK &&
        static_cast<wxKeyEvent&>(event).GetKeyCode() == 'N') {
      std::lock_guard lock(m_);
      if (waiting_ && !arrived_) arrived_ = Clock::now();
    }
    return Event_Skip;
  }

  const std::vector<double>& InWindow() const { return inWindow_; }

  // On the sender thread: n keys at random intervals; the latencies in ms.
  std::vector<double> Send(int n) {
    inWindow_.clear();
    std::vector<double> ms;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gap(80, 160);
    FILE* xdotool = ::popen("exec xdotool -", "w");
    if (!xdotool) return ms;
    for (int i = 0; i < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(gap(rng)));
      Clock::time_point start;
      {
        std::lock_guard lock(m_);
        from_ = f_->CurrentTile;  // changed only by the keys meanwhile
        waiting_ = true;
        arrived_.reset();
        start = Clock::now();
      }
      if (std::fputs("key ctrl+n\n", xdotool) < 0 || std::fflush(xdotool) != 0) break;
      std::unique_lock lock(m_);
      if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !waiting_; })) {
        std::fprintf(stderr, "a key got no answer within 5 s\n");
        waiting_ = false;
        continue;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(end_ - start).count());
      if (arrived_)
        inWindow_.push_back(std::chrono::duration<double, std::milli>(end_ - *arrived_).count());
    }
    ::pclose(xdotool);
    return ms;
  }

 private:
  BreakerFrame* f_;
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false;
  uint32_t from_ = 0;
  std::optional<Clock::time_point> arrived_;
  Clock::time_point end_;
  std::vector<double> inWindow_;
};

void Report(const char* label, std::vector<double> ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  std::printf("%s: %zu keys, p50 %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms\n", label,
              ms.size(), at(0.5), at(0.9), at(0.99), ms.back());
}

// Sends the keys from another thread while this one runs the window.
std::vector<double> Measure(KeyProbe& probe, int keys) {
  std::vector<double> ms;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    ms = probe.Send(keys);
    done = true;
  });
  tb::bench::RunLoopUntil([&] { return done.load(); }, 200);
  sender.join();
  return ms;
}

int RunKeys(BreakerFrame* f, const Options& o) {
  const std::string id = tb::bench::XWindowOf(f->GetTitle());
  if (id.empty() || std::system(("xdotool windowfocus --sync " + id).c_str()) != 0) return 2;
  tb::bench::Pump(300);
  KeyProbe probe(f);
  Report("idle", Measure(probe, o.keys));
  Report("idle, in the window", probe.InWindow());
  std::vector<uint32_t> all;
  for (uint32_t t = 0; t <= tb::kLastTile; ++t) all.push_back(t);
  f->Batch().Threads = o.threads;
  const uint32_t effort = o.effort ? o.effort : 10 * tb::solver::kDefaultEffort;
  if (!f->Batch().Start(all, effort)) return 2;
  tb::bench::Pump(1000);  // every worker busy
  Report("during the run", Measure(probe, o.keys));
  Report("during the run, in the window", probe.InWindow());
  const size_t done = f->Batch().Progress().done;
  if (!f->Batch().Running()) std::printf("the run ended before the last key: take more effort\n");
  f->Batch().Stop();
  tb::bench::RunLoopUntil([&] { return !f->Batch().Running(); });
  std::printf("the run searched %zu tiles meanwhile on %u threads\n", done,
              tb::WorkerCount(o.threads));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: batch_window_bench --dir D [--tiles SPEC] [--threads N] [--keys N] "
                 "[--effort E]\n");
    return 2;
  }
  if (!tb::bench::StartGui(argv[0])) {
    std::fprintf(stderr, "batch_window_bench needs a display (run it under xvfb-run)\n");
    return 2;
  }
  const auto scratch = tb::bench::EnterScratchFolder(o.dir);
  int rc = 2;
  {
    auto* f = new BreakerFrame;
    if (!f->StartupFailed()) {
      f->Show();
      tb::bench::Pump(500);
      rc = o.keys > 0 ? RunKeys(f, o) : RunThroughput(f, o);
    }
    f->Destroy();
    tb::bench::Pump(50);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(scratch);
  wxEntryCleanup();
  return rc;
}
