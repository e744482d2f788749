// tilebreaker-cli compose BASE.png [LAYER.png MASK.png]... --out OUT.png
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "imaging/pixel_kernels.h"

namespace tb::cli {
namespace {

struct ComposeOptions {
  std::vector<std::string> inputs;
  std::string out;
};

int RunCompose(const ComposeOptions& o) {
  // The base plus whole LAYER MASK pairs makes an odd count: 1, 3, 5 or 7 inputs. An even count
  // means a layer without its mask, or no base at all.
  if (o.inputs.size() % 2 != 1 || o.inputs.size() > 7) {
    std::fprintf(stderr, "error: give a base and up to three LAYER MASK pairs\n");
    return 2;
  }
  std::vector<RgbImage> images;
  for (const auto& path : o.inputs) {
    images.push_back(ReadImageOrReport(path));
    if (images.back().empty()) return 2;
  }
  for (size_t i = 1; i < images.size(); ++i)
    if (!images[i].view().sameSize(images[0].view())) {
      std::fprintf(stderr, "error: %s is not the size of the base\n", o.inputs[i].c_str());
      return 2;
    }
  // Views are taken once the images vector has stopped growing, and it outlives the blend below.
  // Slots without a pair keep their default view. Five inputs give two pairs: layers[0] and
  // masks[0] come from images 1 and 2, layers[1] and masks[1] from images 3 and 4, and slot 2
  // stays unset.
  std::array<ImageView, 3> layers{}, masks{};
  const size_t pairs = (images.size() - 1) / 2;
  for (size_t k = 0; k < pairs; ++k) {
    layers[k] = images[2 * k + 1].view();
    masks[k] = images[2 * k + 2].view();
  }
  const RgbImage out = ComposePixels(images[0].view(), layers, masks);
  return WritePngOrReport(out.view(), o.out) ? 0 : 2;
}

// The callback runs after this lambda has returned, so it holds the options by shared pointer; the
// parser writes into that same object.
const CommandRegistrar kRegistrar("compose", [](CLI::App& app, int* status) {
  auto o = std::make_shared<ComposeOptions>();
  auto* cmd = app.add_subcommand("compose", "Blend up to three layers over a base through masks");
  cmd->add_option("images", o->inputs, "BASE.png [LAYER.png MASK.png]...")->required();
  cmd->add_option("--out", o->out, "composite (RGB PNG)")->required();
  cmd->callback([o, status] { *status = RunCompose(*o); });
});

}  // namespace
}  // namespace tb::cli
