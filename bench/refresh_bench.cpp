// One view refresh's pixel work on 64 x 64 tiles: the layer order, four
// difference maps, the four-layer composite and its score, exactly as the
// window computes them. What the ten panels then cost on screen (rescale,
// bitmap, draw) is panel_paint_bench.
#include <benchmark/benchmark.h>

#include <array>

#include "bench/noise_image.h"
#include "imaging/layer_order.h"
#include "ui/view_images.h"
#include "ui/wx_image_ops.h"

namespace {

using tb::bench::Noise;

void BM_Refresh(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const unsigned sel = static_cast<unsigned>(state.range(1));
  const uint8_t threshold = static_cast<uint8_t>(state.range(2));
  const wxImage target = Noise(side, 1);
  std::array<wxImage, 4> candidates;
  std::array<wxImage, 3> masks;
  for (uint32_t i = 0; i < 4; ++i) candidates[i] = Noise(side, 10 + i);
  for (uint32_t i = 0; i < 3; ++i) masks[i] = Noise(side, 20 + i);
  const std::array<tb::MaskDescriptor, 3> descriptors{{{0x00}, {0x21}, {0x42}}};

  std::array<wxImage, 4> maps;
  wxImage composite;
  for (auto _ : state) {
    const tb::LayerOrderResult order = tb::EstimateLayerOrder(sel, descriptors);
    tb::ui::ViewInputs in;
    in.target = &target;
    for (size_t q = 0; q < 4; ++q) in.slots[q] = &candidates[q];
    for (unsigned l = 0; l <= sel; ++l) in.layers[l] = &candidates[size_t(order.layerQuadrant[l])];
    for (unsigned k = 0; k < sel; ++k) in.masks[k] = &masks[k];
    in.threshold = threshold;
    benchmark::DoNotOptimize(tb::ui::BuildViewImages(in, maps, composite));
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

// side, sel (layer count - 1), threshold of the slot maps
BENCHMARK(BM_Refresh)
    ->Args({64, 3, 255})
    ->Args({64, 3, 100})
    ->Args({64, 0, 255})
    ->Args({32, 3, 255})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
