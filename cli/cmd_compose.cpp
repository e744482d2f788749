// tilebreaker-cli compose BASE.png [LAYER.png MASK.png]... --out OUT.png
#include <cstdio>
#include <memory>
#include <vector>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "imaging/wx_image_ops.h"

namespace tb::cli {
namespace {

struct ComposeOptions {
  std::vector<std::string> inputs;
  std::string out;
};

int RunCompose(const ComposeOptions& o) {
  if (o.inputs.size() % 2 != 1 || o.inputs.size() > 7) {
    std::fprintf(stderr, "error: give a base and up to three LAYER MASK pairs\n");
    return 2;
  }
  std::vector<wxImage> images;
  for (const auto& path : o.inputs) {
    images.push_back(ReadImageOrReport(path));
    if (!images.back().IsOk()) return 2;
  }
  for (size_t i = 1; i < images.size(); ++i)
    if (images[i].GetSize() != images[0].GetSize()) {
      std::fprintf(stderr, "error: %s is not the size of the base\n", o.inputs[i].c_str());
      return 2;
    }
  const wxImage* layer[3] = {};
  const wxImage* mask[3] = {};
  const size_t pairs = (images.size() - 1) / 2;
  for (size_t k = 0; k < pairs; ++k) {
    layer[k] = &images[2 * k + 1];
    mask[k] = &images[2 * k + 2];
  }
  std::unique_ptr<wxImage> out(
      ComposeLayers(images[0], layer[0], layer[1], layer[2], mask[0], mask[1], mask[2]));
  return WritePngOrReport(*out, o.out) ? 0 : 2;
}

const CommandRegistrar kRegistrar("compose", [](CLI::App& app, int* status) {
  auto o = std::make_shared<ComposeOptions>();
  auto* cmd = app.add_subcommand("compose", "Blend up to three layers over a base through masks");
  cmd->add_option("images", o->inputs, "BASE.png [LAYER.png MASK.png]...")->required();
  cmd->add_option("--out", o->out, "composite (RGB PNG)")->required();
  cmd->callback([o, status] { *status = RunCompose(*o); });
});

}  // namespace
}  // namespace tb::cli
