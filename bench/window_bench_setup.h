// What the window benchmarks share: the GUI library started without an
// application of its own, a scratch working folder linked to a dataset's
// images and ranking, message boxes turned into lines on stderr, the
// server exchange pointed at a loopback address where nothing listens, and
// the X window of a frame for xdotool. Run them under Xvfb.
#pragma once

#include <unistd.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "data/local_files.h"
#include "sync/sync_client.h"
#include "ui/message.h"

namespace tb::bench {

// Starts the GUI library (the benchmark's own arguments are not the
// library's business); false without a display.
inline bool StartGui(char* program) {
  wxApp::SetInstance(new wxApp);
  int argc = 1;
  char* argv[] = {program, nullptr};
  if (!wxEntryStart(argc, argv)) return false;
  wxTheApp->CallOnInit();
  ::setenv(sync::kServerAddressVariable, "127.0.0.93", 1);
  ui::SetMessageSink(
      [](const wxString& text) { std::fprintf(stderr, "message: %s\n", text.utf8_str().data()); });
  return true;
}

// A fresh folder whose images and ranking are links to `dataset`'s, with
// an identity and no records; made the current folder.
inline std::filesystem::path EnterScratchFolder(const std::filesystem::path& dataset) {
  namespace fs = std::filesystem;
  const fs::path source = fs::absolute(dataset);
  std::string name = (fs::temp_directory_path() / "tb-window-bench-XXXXXX").string();
  if (!::mkdtemp(name.data())) std::exit(2);
  const fs::path dir = name;
  for (const char* entry : {"nearest.bin", "original_tiles", "original_masks", "unical"})
    fs::create_symlink(source / entry, dir / entry);
  std::ofstream(dir / kUuidFile) << "0123ABCD-4567EF01-89ABCDEF-00112233";
  fs::current_path(dir);
  return dir;
}

// Runs the GUI library's own event loop until `done` holds (checked every
// `everyMs`): the window waits for its events as the application does.
inline void RunLoopUntil(const std::function<bool()>& done, int everyMs = 50) {
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (done()) wxTheApp->ExitMainLoop();
  });
  timer.Start(everyMs);
  wxTheApp->MainLoop();
  timer.Stop();
}

// Processes window events for `ms` milliseconds.
inline void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < end);
}

// Output of a shell command.
inline std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The X window id of this process's window titled `title` ("" if none).
inline std::string XWindowOf(const wxString& title) {
  const std::string want = title.utf8_string();
  std::istringstream ids(Capture("xdotool search --all --onlyvisible --pid " +
                                 std::to_string(::getpid()) + " --name '' 2>/dev/null"));
  for (std::string id; std::getline(ids, id);) {
    std::string name = Capture("xdotool getwindowname " + id);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (name == want) return id;
  }
  return "";
}

}  // namespace tb::bench
