/*
 * Reads the command line into a ParsedStart and holds the rules for choosing the start folder.
 * Parsing changes no folder: it prints help, version or a usage error and sets exitStatus, or
 * fills the options for main() to act on. HoldsDataset looks at the disk, while DecideStartDir
 * works only on the answers it is given.
 */
#include "app/start_options.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "cli/command_line.h"
#include "data/path_text.h"

namespace tb::app {

namespace {

constexpr const char* kProgram = "tilebreaker";

constexpr const char* kHelp =
    "Usage: tilebreaker [--dir D] [--choose-dir]\n"
    "Breaks the contest's terrain tiles down into layers, in a window.\n"
    "\n"
    "Options:\n"
    "  --dir D         work in folder D (default: the current folder)\n"
    "  --choose-dir    when the working folder holds no dataset (nearest.bin),\n"
    "                  go to the folder chosen last time, or ask for one and\n"
    "                  remember it; the desktop menu entry starts the program so\n"
    "  -h, --help      print this help and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Other arguments are ignored.\n";

}  // namespace

ParsedStart ParseStartArguments(int argc, const char* const* argv) {
  ParsedStart parsed;
  // Arguments are taken left to right and the first one that ends the program wins: "--help --dir"
  // prints the help with status 0, but "--dir" with a missing folder before "--help" is a usage
  // error.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      parsed.exitStatus = 0;
      return parsed;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kProgram, cli::Version());
      parsed.exitStatus = 0;
      return parsed;
    }
    if (arg == "--choose-dir") {
      parsed.options.chooseDir = true;
    } else if (arg == "--dir" || arg.rfind("--dir=", 0) == 0) {
      std::string value;
      if (arg == "--dir") {
        if (i + 1 >= argc) {
          parsed.exitStatus = cli::UsageError(kProgram, "--dir: a folder is required");
          return parsed;
        }
        // Takes the next argument whatever it looks like, so in "--dir --help" the folder is named
        // "--help".
        value = argv[++i];
      } else {
        value = arg.substr(std::strlen("--dir="));
      }
      std::error_code ec;
      const std::filesystem::path dir = PathFromUtf8(value);
      // With the error code, a path that cannot be examined counts as no folder instead of
      // throwing.
      if (value.empty() || !std::filesystem::is_directory(dir, ec)) {
        parsed.exitStatus = cli::UsageError(kProgram, "--dir: no such folder: " + value);
        return parsed;
      }
      // A repeated --dir replaces the earlier one, though each must name an existing folder.
      parsed.options.dir = dir;
    }
  }
  return parsed;
}

bool HoldsDataset(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / "nearest.bin", ec);
}

StartDir DecideStartDir(bool chooseDir, bool currentHoldsDataset, bool rememberedHoldsDataset) {
  if (!chooseDir || currentHoldsDataset) return StartDir::Current;
  return rememberedHoldsDataset ? StartDir::Remembered : StartDir::Ask;
}

}  // namespace tb::app
