// tilebreaker's command line and the choice of its working folder, free of
// the GUI library so that --help and --version need no display.
#pragma once

#include <filesystem>
#include <optional>

namespace tb::app {

struct StartOptions {
  std::filesystem::path dir;  // --dir D; empty: the current folder
  bool chooseDir = false;     // --choose-dir (the menu entry's way)
};

struct ParsedStart {
  std::optional<int> exitStatus;  // set: end now (help, version, usage error)
  StartOptions options;
};

// Reads --dir D (or --dir=D), --choose-dir, -h/--help and --version. Any
// other argument is ignored (the toolkit takes its own). Help and version
// go to stdout; a usage error (--dir without a folder, or naming no
// folder) is one line and a hint on stderr, with status 2.
ParsedStart ParseStartArguments(int argc, const char* const* argv);

// A folder holds a dataset when it has the ranking table, "nearest.bin".
bool HoldsDataset(const std::filesystem::path& dir);

enum class StartDir {
  Current,     // work in the current folder
  Remembered,  // go to the folder chosen last time
  Ask,         // ask for a folder (and remember it)
};

// Only --choose-dir ever leaves the current folder, and only when it holds
// no dataset: then the folder chosen last time if it still holds one, else
// the user is asked.
StartDir DecideStartDir(bool chooseDir, bool currentHoldsDataset, bool rememberedHoldsDataset);

}  // namespace tb::app
