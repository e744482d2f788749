#include "cli/command_line.h"

#include <cstdio>
#include <string>

namespace tb::cli {

const char* Version() {
  return TB_VERSION;
}

void AddVersionFlag(CLI::App& app) {
  app.set_version_flag("--version", app.get_name() + " " + Version(), "Print the version and exit");
}

int UsageError(std::string_view program, std::string_view problem, std::string_view help_command) {
  std::string line(problem);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const std::string help(help_command.empty() ? program : help_command);
  std::fprintf(stderr, "%.*s: %s\nTry '%s --help' for more information.\n", int(program.size()),
               program.data(), line.c_str(), help.c_str());
  return kUsageErrorStatus;
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    // The hint names the subcommand the problem was found in.
    std::string help = app.get_name();
    const CLI::App* at = &app;
    for (;;) {
      auto used = at->get_subcommands();
      if (used.empty()) break;
      at = used.front();
      help += " " + at->get_name();
    }
    // CLI11 checks required parts before it objects to arguments it does
    // not know; a user who mistyped an option learns more from the latter.
    const std::vector<std::string> extra = at->remaining();
    if (!extra.empty())
      return UsageError(app.get_name(), "unknown option or argument: " + extra.front(), help);
    return UsageError(app.get_name(), e.what(), help);
  }
  return std::nullopt;
}

}  // namespace tb::cli
