/*
 * Collects the subcommands that static registrars add before main and hands out a copy sorted by
 * name.
 */
#include "cli/command_registry.h"

#include <algorithm>

namespace tb::cli {

namespace {
std::vector<RegisteredCommand>& Registry() {
  // Built on first use, so registrars in other files may run in whatever order.
  static std::vector<RegisteredCommand> commands;
  return commands;
}
}  // namespace

CommandRegistrar::CommandRegistrar(std::string name, CommandSetup setup) {
  Registry().push_back({std::move(name), std::move(setup)});
}

std::vector<RegisteredCommand> RegisteredCommands() {
  auto commands = Registry();
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return commands;
}

}  // namespace tb::cli
