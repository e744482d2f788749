// tilebreaker-cli diff A.png B.png [--threshold T] [--map OUT.png]
#include <cstdio>
#include <memory>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "imaging/image_ops.h"

namespace tb::cli {
namespace {

struct DiffOptions {
  std::string first, second, map;
  int threshold = 255;
};

int RunDiff(const DiffOptions& o) {
  const RgbImage a = ReadImageOrReport(o.first), b = ReadImageOrReport(o.second);
  if (a.empty() || b.empty()) return 2;
  // Both sizes are printed because the score compares the images pixel by pixel and nothing here
  // rescales either one.
  if (!a.view().sameSize(b.view())) {
    std::fprintf(stderr, "error: %s is %dx%d but %s is %dx%d\n", o.first.c_str(), a.width, a.height,
                 o.second.c_str(), b.width, b.height);
    return 2;
  }
  uint32_t score = 0;
  // The score comes back through the last argument, so the map is computed even when no --map was
  // given. The narrowing to a byte loses nothing, since the option's range check admits 0 to 255.
  const RgbImage map = DifferenceMap(a.view(), b.view(), uint8_t(o.threshold), score);
  // The map is written before the score is printed, so a failed write leaves stdout empty and
  // returns 2. Images that differ still return 0: the difference is told by the number, not by the
  // status.
  if (!o.map.empty() && !WritePngOrReport(map.view(), o.map)) return 2;
  std::printf("%u\n", score);
  return 0;
}

const CommandRegistrar kRegistrar("diff", [](CLI::App& app, int* status) {
  auto o = std::make_shared<DiffOptions>();
  auto* cmd =
      app.add_subcommand("diff", "Score of A against B, optionally with the difference map");
  cmd->add_option("A", o->first, "first image (fixes the size)")->required();
  cmd->add_option("B", o->second, "second image")->required();
  cmd->add_option("--threshold", o->threshold, "0..254 two-level map, 255 graded map")
      ->check(CLI::Range(0, 255));
  cmd->add_option("--map", o->map, "write the difference map (PNG)");
  cmd->callback([o, status] { *status = RunDiff(*o); });
});

}  // namespace
}  // namespace tb::cli
