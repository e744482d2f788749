/*
 * Runs the GoogleTest tests with SIGPIPE ignored, so writes to closed sockets return errors.
 */
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
