#include <gtest/gtest.h>

#include "imaging/headless_runtime.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tb::HeadlessRuntime runtime;
  if (!runtime.ok()) return 2;
  return RUN_ALL_TESTS();
}
