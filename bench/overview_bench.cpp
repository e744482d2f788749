// "Обзор тайлов" on a 64 px dataset of 8701 tiles, in a real window (run it
// under Xvfb):
//   - opening: the window made, shown and painted on screen for the first
//     time, its first screen of thumbnails included (the default size and
//     a 1920 x 1200 one);
//   - a page scroll (Page Down, then Page Up) with the thumbnails cached:
//     one repaint of the grid;
//   - memory: what the process grows by when the overview opens and every
//     page of it is painted once (the cache then holds all it may);
//   - the order "сначала подозрительные" of all 8701 tiles from nothing
//     known: every tile measured on two workers below the caller's priority
//     as the window's SuspicionWatch does, the verdicts taken in as they
//     arrive and the list ordered again each time, as the overview does,
//     until no tile waits (the truth's records, none emptied).
// The dataset is TB_BENCH_DATASET (made by `tilebreaker-cli demo`, with
// --noise or --palette for tiles whose every breakdown leaves an error),
// or one generated into a temporary folder first (about a minute). Its
// truth.bin, with every third record emptied, stands for the records.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/overview_bench
// The order on two cores (D made by demo --noise 3, say):
//   TB_BENCH_DATASET=D xvfb-run -a taskset -c 2,3 build/bin/overview_bench
//       --benchmark_filter=SuspiciousFirst
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "data/record_table.h"
#include "dataset/demo_dataset.h"
#include "imaging/dataset.h"
#include "imaging/image_assets.h"
#include "imaging/suspicion.h"
#include "ui/overview_frame.h"
#include "ui/suspicion_scan.h"
#include "ui/wx_image_ops.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path dir;
  bool generated = false;
  std::unique_ptr<tb::Dataset> data;
  tb::RecordTable table{};
  tb::RecordTable truth{};
  tb::ui::TileSuspicions suspicions;
  wxFrame* parent = nullptr;

  tb::ui::ThumbnailSource Source() const {
    tb::ui::ThumbnailSource s;
    s.nearest = &data->nearest;
    s.assets = data->views;
    s.dir = dir;
    s.assetSide = data->report.side;
    return s;
  }
};

Fixture& Data() {
  static Fixture f = [] {
    Fixture x;
    if (const char* given = std::getenv("TB_BENCH_DATASET")) {
      x.dir = given;
    } else {
      x.dir = fs::temp_directory_path() / ("tb-overview-bench-" + std::to_string(::getpid()));
      tb::dataset::DemoOptions o;
      if (!tb::dataset::GenerateDemoDataset(x.dir, o)) std::abort();
      x.generated = true;
    }
    auto loaded = tb::LoadDataset(x.dir);
    if (!loaded) std::abort();
    x.data = std::move(loaded).value();
    tb::FillEmpty(x.table);
    std::ifstream in(x.dir / tb::dataset::kTruthFile, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    tb::DecodeRecordTable({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, x.table);
    x.truth = x.table;
    for (uint32_t t = 0; t < tb::kTileCount; t += 3) x.table[t] = tb::TileRecord{};
    x.parent = new wxFrame(nullptr, wxID_ANY, "bench");
    return x;
  }();
  return f;
}

void Pump() {
  wxTheApp->Yield(true);
  wxTheApp->ProcessIdle();
}

// The overview, shown at w x h and painted once on screen.
tb::ui::OverviewFrame* OpenOverview(int w, int h) {
  Fixture& d = Data();
  auto* o = new tb::ui::OverviewFrame(d.parent, d.table, d.suspicions, d.Source(), [](uint32_t) {});
  bool painted = false;
  // Unbind finds a functor by its address: the one bound is the one given
  // back, so that no later paint writes to this function's local.
  const auto onPaint = [&painted](wxPaintEvent& e) {
    painted = true;
    e.Skip();
  };
  o->Grid()->Bind(wxEVT_PAINT, onPaint);
  o->SetSize(w, h);
  o->Show();
  while (!painted) Pump();
  if (!o->Grid()->Unbind(wxEVT_PAINT, onPaint)) std::abort();
  return o;
}

void Close(tb::ui::OverviewFrame* o) {
  o->Destroy();
  for (int i = 0; i < 20; ++i) Pump();
}

void BM_OverviewOpens(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  Data();
  size_t cells = 0;
  for (auto _ : state) {
    tb::ui::OverviewFrame* o = OpenOverview(w, h);
    state.PauseTiming();
    cells = o->Grid()->CachedPictures();
    Close(o);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state.ResumeTiming();
  }
  state.counters["cellsDrawn"] = double(cells);
}

// One repaint after a page key, every picture on it already made.
void BM_OverviewPageScrollCached(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  tb::ui::OverviewFrame* o = OpenOverview(w, h);
  tb::ui::OverviewGrid* grid = o->Grid();
  wxBitmap screen(grid->GetClientSize().x, grid->GetClientSize().y, 24);
  auto page = [&](wxKeyCode key) {
    wxKeyEvent e(wxEVT_KEY_DOWN);
    e.m_keyCode = key;
    grid->ProcessWindowEvent(e);
    wxMemoryDC dc(screen);
    grid->Render(dc);
  };
  page(WXK_PAGEDOWN);  // both pages made and cached
  page(WXK_PAGEUP);
  bool down = true;
  for (auto _ : state) {
    page(down ? WXK_PAGEDOWN : WXK_PAGEUP);
    down = !down;
  }
  state.counters["cellsPerPage"] = double(o->Model().Columns() * (o->Model().PageRows() + 1));
  Close(o);
}

// The parts of one cell's first drawing: its picture (the target read and
// scaled, the composite made and scaled), the bitmap, the caption.
void BM_CellPicture(benchmark::State& state) {
  Fixture& d = Data();
  const tb::ui::ThumbnailSource source = d.Source();
  uint32_t tile = 0;
  for (auto _ : state) {
    tile = (tile + 1) % tb::kTileCount;
    benchmark::DoNotOptimize(tb::ui::MakeThumbnail(source, tile, d.table[tile], 64));
  }
}

void BM_CellBitmap(benchmark::State& state) {
  Fixture& d = Data();
  const wxImage picture = tb::ui::MakeThumbnail(d.Source(), 5, d.table[5], 64);
  for (auto _ : state) benchmark::DoNotOptimize(wxBitmap(picture));
}

void BM_CellTarget(benchmark::State& state) {
  Fixture& d = Data();
  uint32_t tile = 0;
  for (auto _ : state) {
    tile = (tile + 1) % tb::kTileCount;
    benchmark::DoNotOptimize(tb::LoadTargetImage(d.dir, tile, 64));
  }
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_OverviewMemoryAllPagesSeen(benchmark::State& state) {
  Data();
  for (auto _ : state) {
    const long before = ResidentKiB();
    tb::ui::OverviewFrame* o = OpenOverview(1920, 1200);
    tb::ui::OverviewGrid* grid = o->Grid();
    wxBitmap screen(grid->GetClientSize().x, grid->GetClientSize().y, 24);
    const size_t pages = o->Model().Rows() / o->Model().PageRows() + 1;
    for (size_t p = 0; p < pages; ++p) {
      wxKeyEvent e(wxEVT_KEY_DOWN);
      e.m_keyCode = WXK_PAGEDOWN;
      grid->ProcessWindowEvent(e);
      wxMemoryDC dc(screen);
      grid->Render(dc);
    }
    state.counters["growthMiB"] = double(ResidentKiB() - before) / 1024.0;
    state.counters["cached"] = double(grid->CachedPictures());
    Close(o);
  }
}

void BM_SuspiciousFirstOrdered(benchmark::State& state) {
  Fixture& d = Data();
  const unsigned threads = unsigned(state.range(0));
  size_t updates = 0, needPerson = 0;
  for (auto _ : state) {
    tb::ui::TileSuspicions known;
    tb::ui::OverviewModel model(d.truth);
    model.SetOrder(tb::ui::OverviewOrder::MostSuspiciousFirst);
    std::mutex mutex;
    std::condition_variable told;
    bool ready = false;
    tb::ui::SuspicionScan::Source source;
    source.nearest = &d.data->nearest;
    source.assets = d.data->views;
    source.target = [&d](uint32_t t) { return d.data->target(t); };
    tb::ui::SuspicionScan scan(std::move(source), threads, [&] {
      std::lock_guard lock(mutex);
      ready = true;
      told.notify_one();
    });
    std::vector<std::pair<uint32_t, tb::TileRecord>> jobs;
    for (uint32_t t : known.Ask(d.truth)) jobs.emplace_back(t, d.truth[t]);
    scan.Ask(jobs);
    updates = 0;
    while (known.Waiting() > 0) {
      {
        std::unique_lock lock(mutex);
        told.wait(lock, [&] { return ready; });
        ready = false;
      }
      for (const auto& v : scan.Take()) known.Answer(v.tile, v.record, v.suspicion);
      model.Update(d.truth, known);
      ++updates;
    }
    needPerson = known.NeedPerson();
  }
  state.counters["updates"] = double(updates);
  state.counters["needPerson"] = double(needPerson);
}

BENCHMARK(BM_OverviewOpens)
    ->Args({1000, 760})
    ->Args({1920, 1200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_OverviewPageScrollCached)
    ->Args({1000, 760})
    ->Args({1920, 1200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellTarget)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellBitmap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OverviewMemoryAllPagesSeen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SuspiciousFirstOrdered)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new wxApp);
  int one = 1;
  char* args[] = {argv[0], nullptr};
  if (!wxEntryStart(one, args)) {
    std::fprintf(stderr, "overview_bench needs a display (run it under xvfb-run)\n");
    return 2;
  }
  wxTheApp->CallOnInit();
  tb::EnsureImageHandlers();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (Data().generated) {
    std::error_code ignored;
    fs::remove_all(Data().dir, ignored);
  }
  wxEntryCleanup();
  return 0;
}
