// What the command line tool sets up differently on each system:
// process_setup_posix.cpp and process_setup_win.cpp.
#pragma once

#include <string>
#include <vector>

namespace tb::cli {

// The program's arguments as UTF-8, the program name first. On Windows they
// come from the wide command line, so that a path in any script survives.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Standard output and error carry the bytes the program writes, line ends
// included, so that scripts see the same output on every system.
void UseBinaryStandardStreams();

}  // namespace tb::cli
