// Writes the test fixture's working directory (all source tiles and masks,
// unique tiles 0..300, the full-size ranking) at a chosen tile size, for
// scripts that need a dataset: fixture_writer DIR [SIDE]
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/support/fixture_dataset.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [SIDE]\n", argv[0]);
    return 2;
  }
  tb::testing::FixtureOptions options;
  if (argc > 2) options.side = std::atoi(argv[2]);
  if (options.side <= 0) return 2;
  try {
    tb::testing::WriteFixtureDataset(argv[1], options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
