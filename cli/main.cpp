// tilebreaker-cli: the headless entry to the core for scripts, organisers
// and checks against other implementations.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_registry.h"
#include "cli/process_setup.h"

int main(int argc, char** argv) {
  // Comes before parsing, since help, version and usage errors already print there.
  tb::cli::UseBinaryStandardStreams();
  CLI::App app{"tilebreaker-cli: tile breakdown tools without a window", "tilebreaker-cli"};
  app.require_subcommand(1);
  tb::cli::AddVersionFlag(app);
  int status = 0;
  // The callbacks keep the address of status and write to it inside ParseCommandLine.
  for (auto& command : tb::cli::RegisteredCommands()) command.setup(app, &status);
  std::vector<std::string> args = tb::cli::Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  // These pointers reach into args, which must stay unchanged until parsing ends.
  for (auto& a : args) utf8Argv.push_back(a.data());
  if (auto end = tb::cli::ParseCommandLine(app, static_cast<int>(utf8Argv.size()), utf8Argv.data()))
    return *end;
  return status;
}
