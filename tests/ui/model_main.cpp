/*
 * Starts wxWidgets and its image handlers before running the tests; returns 2 if wxWidgets fails.
 */
#include <gtest/gtest.h>
#include <wx/init.h>

#include "ui/wx_image_ops.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  wxInitializer toolkit;
  if (!toolkit.IsOk()) return 2;
  tb::EnsureImageHandlers();
  return RUN_ALL_TESTS();
}
