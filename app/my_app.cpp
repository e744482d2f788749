#include "app/my_app.h"

#include <wx/debug.h>
#include <wx/log.h>

#include "imaging/image_assets.h"
#include "ui/breaker_frame.h"

// As a release build of the library does: no assertion dialogs and no
// debug-level log messages, whatever the build type.
MyApp::MyApp() {
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
}

MyApp::~MyApp() = default;

// The command line is neither parsed nor used. When the working directory
// cannot be used, the window has shown why and is never shown itself;
// returning false ends the process with status -1 before the main loop.
bool MyApp::OnInit() {
  // All of the library's image handlers, registered once.
  tb::EnsureImageHandlers();
  auto* frame = new BreakerFrame;
  if (frame->StartupFailed()) {
    frame->Destroy();
    return false;
  }
  frame->Show(true);
  return true;
}

wxIMPLEMENT_APP(MyApp);
