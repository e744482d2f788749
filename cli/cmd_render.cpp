// tilebreaker-cli render --dir D --tile T [--out OUT.png]: tile T's composite
// from D's records, built as the window builds it, and its score.
#include <cstdio>
#include <memory>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "data/local_files.h"
#include "data/path_text.h"
#include "imaging/dataset.h"
#include "imaging/pixel_kernels.h"

namespace tb::cli {
namespace {

struct RenderOptions {
  std::string dir, out;
  uint32_t tile = 0;
};

int RunRender(const RenderOptions& o) {
  auto ds = LoadDatasetOrReport(o.dir);
  if (!ds) return 2;
  const Dataset& d = *ds;
  auto records = std::make_unique<RecordTable>();
  if (auto st = LoadRecordTable(PathFromUtf8(o.dir), *records); !st) {
    std::fprintf(stderr, "error: %s\n", to_string(st.failure()).c_str());
    return 2;
  }
  const TileRecord& rec = (*records)[o.tile];
  TileLayers layers = ResolveTileLayers(d.nearest, o.tile, rec);
  // Every image is checked before anything is written: a picture of a
  // composite that could not be scored is never left behind.
  if (!TileAssetsPresent(layers, d.views)) {
    std::fprintf(stderr, "error: tile %u uses images that are missing\n", o.tile);
    return 1;
  }
  auto target = d.target(o.tile);
  if (!target) {
    std::fprintf(stderr, "error: %s\n", to_string(target.failure()).c_str());
    return 1;
  }
  RgbImage composite = ComposeTile(layers, d.views);
  if (!o.out.empty() && !WritePngOrReport(composite.view(), o.out)) return 2;
  std::printf("%u\n", ScorePixels(composite.view(), target.value().view()));
  return 0;
}

const CommandRegistrar kRegistrar("render", [](CLI::App& app, int* status) {
  auto o = std::make_shared<RenderOptions>();
  auto* cmd =
      app.add_subcommand("render", "Rebuild a tile's composite from its record; print its score");
  cmd->add_option("--dir", o->dir, "dataset directory")->required();
  cmd->add_option("--tile", o->tile, "tile 0..8700")->required()->check(CLI::Range(0u, kLastTile));
  cmd->add_option("--out", o->out, "write the composite (PNG)");
  cmd->callback([o, status] { *status = RunRender(*o); });
});

}  // namespace
}  // namespace tb::cli
