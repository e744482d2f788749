// What a view refresh costs on screen, beside refresh_bench's pixel work:
// the ten image panels each rescale their image (wxImage::Scale), convert it
// to a bitmap at screen depth and draw it, as after every refresh. Needs a
// display: run under Xvfb, e.g.
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bin/panel_paint_bench
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <array>
#include <cstdio>

#include "bench/noise_image.h"
#include "ui/image_panel.h"

namespace {

using tb::bench::Noise;

// Ten panels of a w x h client area showing 64 x 64 tiles: every
// iteration is one refresh's worth of repaints (owner protocol, then a paint
// into a bitmap of the panel's size).
void BM_TenPanelsRepaint(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench");
  std::array<wxImagePanel*, 10> panels{};
  std::array<wxImage, 10> images;
  for (size_t i = 0; i < panels.size(); ++i) {
    panels[i] = new wxImagePanel(frame);
    images[i] = Noise(64, uint32_t(i + 1));
  }
  wxBitmap target(w, h, 24);
  for (auto _ : state) {
    wxMemoryDC dc(target);
    for (size_t i = 0; i < panels.size(); ++i) {
      panels[i]->ShowImage(&images[i]);
      panels[i]->Render(dc);
    }
  }
  state.SetItemsProcessed(state.iterations() * 10);
  for (auto* p : panels) p->ShowImage(nullptr);
  frame->Destroy();
  wxTheApp->ProcessIdle();
}

// Client areas of the panels: about the fitted window's, a maximised
// 1920 x 1200 window's, and a small one's.
BENCHMARK(BM_TenPanelsRepaint)
    ->Args({280, 250})
    ->Args({470, 380})
    ->Args({128, 128})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "panel_paint_bench needs a display (run it under xvfb-run)\n");
    return 2;
  }
  wxTheApp->CallOnInit();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
