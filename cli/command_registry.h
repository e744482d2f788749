// Subcommands of tilebreaker-cli register themselves: each cmd_*.cpp holds
// one static CommandRegistrar that adds its subcommand to the app.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tb::cli {

// Called once at start-up to add one subcommand. The command stores its own
// callback (CLI::App::callback) and writes its exit status into *status.
using CommandSetup = std::function<void(CLI::App& app, int* status)>;

struct CommandRegistrar {
  CommandRegistrar(std::string name, CommandSetup setup);
};

struct RegisteredCommand {
  std::string name;
  CommandSetup setup;
};

// In name order, so --help lists them alike on every build.
std::vector<RegisteredCommand> RegisteredCommands();

}  // namespace tb::cli
