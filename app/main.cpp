// tilebreaker's entry: the command line is read before the GUI library
// starts, so --help, --version and usage errors need no display.
#include <wx/app.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/my_app.h"
#include "app/start_options.h"
#include "cli/process_setup.h"
#include "data/path_text.h"

int main(int argc, char** argv) {
  wxDISABLE_DEBUG_SUPPORT();  // as the library's own main does
  // UTF-8 (on Windows from the wide command line), so --dir takes a folder
  // named in any script.
  const std::vector<std::string> args = tb::cli::Utf8Arguments(argc, argv);
  std::vector<const char*> utf8Argv;
  for (const auto& a : args) utf8Argv.push_back(a.c_str());
  const tb::app::ParsedStart start =
      tb::app::ParseStartArguments(static_cast<int>(utf8Argv.size()), utf8Argv.data());
  if (start.exitStatus) return *start.exitStatus;
  if (!start.options.dir.empty()) {
    std::error_code ec;
    std::filesystem::current_path(start.options.dir, ec);
    if (ec) {
      std::fprintf(stderr, "tilebreaker: cannot enter %s (%s)\n",
                   tb::PathText(start.options.dir).c_str(), ec.message().c_str());
      return 1;
    }
  }
  MyApp::SetChooseDir(start.options.chooseDir);
  return wxEntry(argc, argv);
}
