// Test driver for the window tests: starts the GUI library (a display is
// needed: the tests run under Xvfb), then runs the tests on the GUI thread.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>

#include <cstdlib>
#include <cstring>

#include "sync/sync_client.h"
#include "tests/ui/window_harness.h"
#include "ui/wx_image_ops.h"

namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override {
    tb::EnsureImageHandlers();
    return true;
  }
};

bool ListingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  return false;
}

// A failed library assertion fails the running test instead of opening a
// dialog that nobody would close.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond << " (" << msg << ") in " << func << " at " << file
                << ":" << line;
}

}  // namespace

int main(int argc, char** argv) {
  // Listing the tests (done at build time) needs no display.
  const bool listing = ListingOnly(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  setenv(tb::sync::kServerAddressVariable, tb::uitest::kDeadServer, 1);
  wxSetAssertHandler(FailOnAssert);
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 2;
  const int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
