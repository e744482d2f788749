// tilebreaker-cli demo --dir D [--size 64] [--seed S] [--noise N]
// [--palette [imagequant|median]] [--sources DIR] [--threads N]: writes a complete synthetic
// working directory into D (source tiles, masks, 8701 unique tiles, nearest.bin) and D/truth.bin,
// the breakdowns the tiles were made from, each scoring 0 (with
// --noise or --palette, scored against the stored tiles). The source tiles
// are the generator's, or cut from the PNG and BMP sheets in DIR. Exit 0 on
// success, 2 on failure (also for --palette in a build without that
// quantiser, and for a DIR that gives too few cells).
#include <cstdio>
#include <memory>

#include "cli/command_registry.h"
#include "cli/progress_bar.h"
#include "data/path_text.h"
#include "dataset/demo_dataset.h"
#include "dataset/palette_quantiser.h"

namespace tb::cli {
namespace {

using dataset::DemoOptions;
using dataset::DemoReport;
using dataset::GenerateDemoDataset;

struct DemoCommandOptions {
  std::string dir;
  std::string sources;
  std::string palette;  // the quantiser's name; empty: none
  DemoOptions demo;
};

int RunDemo(const DemoCommandOptions& o) {
  DemoOptions demo = o.demo;
  if (!o.palette.empty()) {
    const auto quantiser = dataset::QuantiserNamed(o.palette);
    if (!quantiser) {
      std::fprintf(stderr, "error: --palette %s: no such quantiser (imagequant, median)\n",
                   o.palette.c_str());
      return 2;
    }
    if (!dataset::PaletteQuantiserAvailable(*quantiser)) {
      std::fprintf(stderr,
                   "error: --palette %s: 256-colour quantisation is not available in this build\n",
                   o.palette.c_str());
      return 2;
    }
    demo.palette = true;
    demo.quantiser = *quantiser;
  }
  if (!o.sources.empty()) demo.sources = PathFromUtf8(o.sources);
  demo.progress = TerminalProgress();
  auto report = GenerateDemoDataset(PathFromUtf8(o.dir), demo);
  if (!report) {
    std::fprintf(stderr, "error: %s\n", to_string(report.failure()).c_str());
    return 2;
  }
  const DemoReport& r = report.value();
  std::printf(
      "demo dataset in %s: %u tiles of %dx%d (1 layer: %zu, 2: %zu, 3: %zu, 4: %zu; "
      "%zu redrawn to stay unique)\n",
      o.dir.c_str(), kTileCount, o.demo.side, o.demo.side, r.layerCounts[0], r.layerCounts[1],
      r.layerCounts[2], r.layerCounts[3], r.redraws);
  if (!o.sources.empty()) {
    const dataset::CellTally& n = r.sourceCells;
    std::printf(
        "source tiles: the first %u of %zu distinct cells in %s (%zu images, %zu cells: %zu flat, "
        "%zu unchanged by a half turn, %zu repeats)\n",
        kSourceTileCount, r.distinctCells, o.sources.c_str(), n.images, n.cells, n.flat,
        n.symmetric, n.repeats);
  }
  std::printf(
      "times: sources and masks %.2f s, composing %.2f s, writing tiles %.2f s, "
      "ranking %.2f s (%s, %u threads), truth %.2f s; total %.2f s\n",
      r.assetSeconds, r.composeSeconds, r.writeSeconds, r.rank.rankSeconds, r.rank.kernel.c_str(),
      r.rank.threads, r.truthSeconds, r.totalSeconds);
  return 0;
}

const CommandRegistrar kRegistrar("demo", [](CLI::App& app, int* status) {
  auto o = std::make_shared<DemoCommandOptions>();
  auto* cmd = app.add_subcommand("demo", "Generate a synthetic dataset with its ranking and truth");
  cmd->add_option("--dir", o->dir, "directory to write (created if missing)")->required();
  cmd->add_option("--size", o->demo.side, "tile side in pixels")->capture_default_str();
  cmd->add_option("--seed", o->demo.seed, "random seed")->capture_default_str();
  cmd->add_option("--noise", o->demo.noise,
                  "move every channel of every unique tile by up to +-N after composing")
      ->capture_default_str();
  cmd->add_option("--palette", o->palette,
                  "store every unique tile with at most 256 colours (after --noise), as an "
                  "indexed image keeps it, chosen by libimagequant (imagequant, the default) "
                  "or a median cut (median)")
      ->expected(0, 1)
      ->default_str("imagequant");
  cmd->add_option("--sources", o->sources,
                  "cut the 267 source tiles from the PNG and BMP images in this folder (sorted "
                  "by name; flat cells and twins skipped) instead of generating them");
  cmd->add_option("--threads", o->demo.threads, "worker threads (default: all cores)");
  cmd->callback([o, status] { *status = RunDemo(*o); });
});

}  // namespace
}  // namespace tb::cli
