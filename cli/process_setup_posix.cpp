/*
 * Copies argv as it stands and leaves the standard streams alone.
 */
#include "cli/process_setup.h"

namespace tb::cli {

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseBinaryStandardStreams() {}

}  // namespace tb::cli
