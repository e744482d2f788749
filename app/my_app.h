// The application object: registers the image handlers, builds the main
// window (which runs the whole start-up) and shows it.
#pragma once

#include <wx/app.h>

class MyApp : public wxApp {
 public:
  MyApp();
  ~MyApp() override;
  bool OnInit() override;
  // Saves the settings, with the log on stderr from here on.
  int OnExit() override;

  // --choose-dir: settle the working folder before the window is built.
  static void SetChooseDir(bool choose) { chooseDir_ = choose; }

 protected:
  wxAppTraits* CreateTraits() override;

 private:
  static inline bool chooseDir_ = false;
};
