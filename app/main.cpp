// tilebreaker's entry: the command line is read before the GUI library
// starts, so --help, --version and usage errors need no display.
#include <wx/app.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/my_app.h"
#include "app/start_options.h"

int main(int argc, char** argv) {
  wxDISABLE_DEBUG_SUPPORT();  // as the library's own main does
  const tb::app::ParsedStart start = tb::app::ParseStartArguments(argc, argv);
  if (start.exitStatus) return *start.exitStatus;
  if (!start.options.dir.empty()) {
    std::error_code ec;
    std::filesystem::current_path(start.options.dir, ec);
    if (ec) {
      std::fprintf(stderr, "tilebreaker: cannot enter %s (%s)\n", start.options.dir.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  MyApp::SetChooseDir(start.options.chooseDir);
  return wxEntry(argc, argv);
}
