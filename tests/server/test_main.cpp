#include <gtest/gtest.h>

#include <csignal>

#include "imaging/headless_runtime.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  tb::HeadlessRuntime runtime;
  if (!runtime.ok()) return 2;
  return RUN_ALL_TESTS();
}
