// tilebreaker-cli: the headless entry to the core for scripts, organisers
// and checks against other implementations.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/command_registry.h"
#include "imaging/headless_runtime.h"

int main(int argc, char** argv) {
  tb::HeadlessRuntime runtime;
  if (!runtime.ok()) {
    std::fprintf(stderr, "tilebreaker-cli: cannot initialise the image library\n");
    return 2;
  }
  CLI::App app{"tilebreaker-cli: tile breakdown tools without a window", "tilebreaker-cli"};
  app.require_subcommand(1);
  tb::cli::AddVersionFlag(app);
  int status = 0;
  for (auto& command : tb::cli::RegisteredCommands()) command.setup(app, &status);
  if (auto end = tb::cli::ParseCommandLine(app, argc, argv)) return *end;
  return status;
}
