#include "app/my_app.h"

#include <wx/debug.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include "app/app_log.h"
#include "app/dataset_dir_prompt.h"
#include "app/settings_file.h"
#include "ui/breaker_frame.h"
#include "ui/window_geometry.h"
#include "ui/wx_image_ops.h"

// As a release build of the library does: no assertion dialogs and no
// debug-level log messages, whatever the build type.
MyApp::MyApp() {
  wxDisableAsserts();
  wxLog::SetLogLevel(wxLOG_Info);
}

MyApp::~MyApp() = default;

// The command line was read by main() (app/main.cpp). When the working directory
// cannot be used, the window has shown why and is never shown itself;
// returning false ends the process with status -1 before the main loop.
bool MyApp::OnInit() {
  // All of the library's image handlers, registered once.
  tb::EnsureImageHandlers();
  // The window's remembered size and place go to the user's config
  // directory ($XDG_CONFIG_HOME, else ~/.config), never the working one.
  SetAppName("tilebreaker");
  wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
  tb::app::PrepareSettingsFolder();
  if (chooseDir_ && !tb::app::EnterChosenDatasetDir()) return false;
  auto* frame = new BreakerFrame;
  if (frame->StartupFailed()) {
    frame->Destroy();
    return false;
  }
  // A first start keeps the fitted size and the centred place.
  tb::ui::RememberGeometry(frame);
  frame->Show(true);
  return true;
}

// The window is gone (its geometry went into the settings as it closed).
// What remains to report has no window to show it in.
int MyApp::OnExit() {
  tb::app::SendLogToStderr();
  if (const std::string failed = tb::app::SaveSettings(); !failed.empty())
    wxLogError("%s", wxString::FromUTF8(failed));
  return wxApp::OnExit();
}

wxAppTraits* MyApp::CreateTraits() {
  return new tb::app::AppTraits;
}

// main() is app/main.cpp: it reads the command line first.
wxIMPLEMENT_WX_THEME_SUPPORT wxIMPLEMENT_APP_NO_MAIN(MyApp);
