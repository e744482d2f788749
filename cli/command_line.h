// The command-line conventions of the three programs: --help and
// --version print to stdout and exit 0; a usage error (an unknown option,
// a missing argument, a value out of range) prints one line naming the
// problem and a hint on stderr and exits with kUsageErrorStatus.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string_view>

namespace tb::cli {

inline constexpr int kUsageErrorStatus = 2;

// The version all three programs print, e.g. "1.0.0".
const char* Version();

// Adds --version ("<name> <version>") to the app.
void AddVersionFlag(CLI::App& app);

// "<program>: <problem>" and "Try '<help_command> --help' for more
// information." on stderr; returns kUsageErrorStatus. The problem is
// printed on one line whatever it holds.
int UsageError(std::string_view program, std::string_view problem,
               std::string_view help_command = {});

// Parses with the conventions above. Returns the exit status when the
// program should end now (help, version, usage error), nothing to go on.
// Subcommand callbacks run inside, as CLI11 runs them.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace tb::cli
