// tilebreaker-cli rank --dir D [--threads N] [--tiles A-B --out FILE]:
// computes D/nearest.bin, the candidate ranking of every unique tile, from
// D's unique tiles and source tiles. Exit 0 on success, 2 when the images
// cannot be read or the table cannot be written.
#include <cstdio>
#include <memory>

#include "cli/command_registry.h"
#include "cli/progress_bar.h"
#include "data/path_text.h"
#include "dataset/rank_directory.h"

namespace tb::cli {
namespace {

using dataset::RankDirectory;
using dataset::RankDirectoryOptions;
using dataset::RankReport;

struct RankOptions {
  std::string dir, tiles, out, kernel;
  unsigned threads = 0;
};

// Reads "A-B" or a single tile "A", which becomes the range A to A. On failure it returns false
// with first and last untouched.
bool ParseRange(const std::string& text, uint32_t& first, uint32_t& last) {
  unsigned a = 0, b = 0;
  char dash = 0;
  // The number of fields read tells the forms apart: "7" reads one and gives 7 to 7, "0-99" reads
  // three. "5-" stops after two and "5:9" reads three with the wrong separator, so both are
  // refused.
  int n = std::sscanf(text.c_str(), "%u%c%u", &a, &dash, &b);
  if (n == 1)
    b = a;
  else if (n != 3 || dash != '-')
    return false;
  first = a;
  last = b;
  return true;
}

int RunRank(const RankOptions& o) {
  RankDirectoryOptions options;
  options.threads = o.threads;
  options.out = PathFromUtf8(o.out);
  options.kernel = o.kernel;
  options.progress = TerminalProgress();
  // Without --tiles the parser is not called, and first and last keep the defaults of
  // RankDirectoryOptions. A bad range ends the command here, before any image is read.
  if (!o.tiles.empty() && !ParseRange(o.tiles, options.first, options.last)) {
    std::fprintf(stderr, "error: --tiles takes FIRST-LAST, e.g. 0-99\n");
    return 2;
  }
  auto report = RankDirectory(PathFromUtf8(o.dir), options);
  if (!report) {
    std::fprintf(stderr, "error: %s\n", to_string(report.failure()).c_str());
    return 2;
  }
  const RankReport& r = report.value();
  // The kernel and thread count are taken from the report rather than from the options, which may
  // have been left at their defaults. The time per tile counts ranking alone, without loading or
  // writing: 2 s over 100 tiles prints 20.000 ms. With no tiles it prints 0 instead of dividing by
  // zero.
  std::printf(
      "ranked %zu tiles of %dx%d against %u candidates: loading %.2f s, ranking %.2f s "
      "(%.3f ms per tile; %s kernel, %u threads), writing %.2f s\n",
      r.tiles, r.side, r.side, kCandidateCount, r.loadSeconds, r.rankSeconds,
      r.tiles ? r.rankSeconds * 1000.0 / double(r.tiles) : 0.0, r.kernel.c_str(), r.threads,
      r.writeSeconds);
  return 0;
}

// The option object is shared between the parser, which fills it, and the callback, which reads it
// after parsing; capturing the pointer by value keeps it alive until then.
const CommandRegistrar kRegistrar("rank", [](CLI::App& app, int* status) {
  auto o = std::make_shared<RankOptions>();
  auto* cmd = app.add_subcommand("rank", "Compute DIR/nearest.bin, the candidate ranking");
  cmd->add_option("--dir", o->dir, "dataset directory")->required();
  cmd->add_option("--threads", o->threads, "worker threads (default: all cores)");
  cmd->add_option("--tiles", o->tiles, "rank only tiles FIRST-LAST (needs --out)");
  cmd->add_option("--out", o->out, "write the lists here instead of DIR/nearest.bin");
  cmd->add_option("--kernel", o->kernel, "kernel variant: scalar, sse2, avx2, avx512");
  cmd->callback([o, status] { *status = RunRank(*o); });
});

}  // namespace
}  // namespace tb::cli
