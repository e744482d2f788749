// tilebreaker-cli layer-order --layers N --masks B0,B1,B2
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_io.h"
#include "cli/command_registry.h"
#include "imaging/layer_order.h"

namespace tb::cli {
namespace {

struct LayerOrderOptions {
  int layers = 1;
  std::vector<std::string> masks;
};

// Joins the four entries by hand; they are integers, so nothing needs quoting or escaping.
std::string JsonArray(const std::array<int32_t, 4>& v) {
  return "[" + std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) +
         "," + std::to_string(v[3]) + "]";
}

int RunLayerOrder(const LayerOrderOptions& o) {
  // Descriptors not given on the command line keep their value-initialised state. With "--masks
  // 0x56,3", masks[0] becomes 86, masks[1] becomes 3 and masks[2] is left as it starts here.
  std::array<MaskDescriptor, 3> masks{};
  if (o.masks.size() > 3) {
    std::fprintf(stderr, "error: at most three mask descriptors\n");
    return 2;
  }
  for (size_t k = 0; k < o.masks.size(); ++k) {
    auto b = ParseByte(o.masks[k]);
    if (!b) {
      std::fprintf(stderr, "error: mask descriptor '%s' is not a byte\n", o.masks[k].c_str());
      return 2;
    }
    masks[k].value = *b;
  }
  // The estimator takes a layer count index starting at 0, so --layers 1..4 becomes 0..3. The
  // option's range check keeps the subtraction from going below zero before the cast to unsigned.
  auto r = EstimateLayerOrder(unsigned(o.layers - 1), masks);
  std::printf("{\"permutation\":%d,\"layerOrder\":%s,\"layerQuadrant\":%s}\n", r.bestPermutation,
              JsonArray(r.layerOrder).c_str(), JsonArray(r.layerQuadrant).c_str());
  return 0;
}

const CommandRegistrar kRegistrar("layer-order", [](CLI::App& app, int* status) {
  auto o = std::make_shared<LayerOrderOptions>();
  auto* cmd = app.add_subcommand("layer-order", "Which quadrant each layer takes, from the masks");
  cmd->add_option("--layers", o->layers, "layer count 1..4")->required()->check(CLI::Range(1, 4));
  // The delimiter splits one comma-separated argument into separate strings, which RunLayerOrder
  // then parses one by one so that its error can quote the bad entry.
  cmd->add_option("--masks", o->masks, "mask descriptors, decimal or 0x-hex")->delimiter(',');
  cmd->callback([o, status] { *status = RunLayerOrder(*o); });
});

}  // namespace
}  // namespace tb::cli
