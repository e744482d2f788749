// Helpers for the window tests: a shared fixture directory made once per
// build, a per-test working directory, captured messages, event pumping,
// and external X tools (xdotool) run while the window keeps processing
// events.
#pragma once

#include <wx/string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/record_table.h"

class BreakerFrame;
class wxButton;
class wxControl;
class wxWindow;

namespace tb::uitest {

namespace fs = std::filesystem;

// Address for the window tests' exchanges: loopback, nothing listens there.
inline constexpr const char* kDeadServer = "127.0.0.77";

// The fixture's assets (tiles, masks, unique tiles 0..300, nearest.bin);
// made on first use and kept in the build tree.
const fs::path& SharedFixture();

// A fresh working directory linking to the shared assets, made the current
// directory for the test's lifetime. It starts with a valid uuid.txt.
class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const fs::path& path() const { return dir_; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  void WriteRecords(const RecordTable& table) const;
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
  std::string Read(const std::string& name) const;

 private:
  fs::path dir_;
  fs::path previous_;
};

// Makes the work directory's tile `tile` the composite of `record` over the
// fixture's candidates and masks (the other tiles stay the fixture's): a
// tile with a known breakdown of score 0. With `noise`, every channel is
// then moved by a fixed pseudo-random -noise..noise, as storage with noise
// leaves a tile: the breakdown stays right, its score is no longer 0.
void MakeExactBlend(const WorkDir& dir, uint32_t tile, TileRecord record, int noise = 0);

// Messages shown since the last ClearMessages(), in order.
const std::vector<wxString>& Messages();
void ClearMessages();
// Called with every message as it is shown (e.g. to look at the window's
// state at that moment); empty to stop.
void OnMessage(std::function<void(const wxString&)> hook);

// Processes window events for ms milliseconds.
void Pump(int ms);
// Processes events until pred holds or timeoutMs passes; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

// Runs a program, processing window events while it runs; its exit status
// (or -1). Output goes to *out when given.
int RunProgram(const std::vector<std::string>& argv, std::string* out = nullptr);

// Builds the window in the current directory and shows it as the app does.
// Null when start-up stopped (the frame is then destroyed).
BreakerFrame* OpenFrame();
void CloseFrame(BreakerFrame* frame);

// X window id of the shown main window (xdotool), or "".
std::string FrameWindowId();
// Gives the main window the X input focus, so that real key events reach it.
bool FocusFrame();
// The X window id of this process's shown window titled `title` (UTF-8),
// or "".
std::string WindowNamed(const std::string& title);
// Sends keys with xdotool (e.g. "2", "shift+q", "KP_1"), then processes
// events until pred holds.
bool SendKeys(const std::vector<std::string>& keys, const std::function<bool()>& pred);

// Sends a control's own event, as a click or a choice would.
void Fire(wxControl* control, int type);
void Click(wxButton* b);
// A button of the frame found by its label (the frame keeps no pointer to
// some of them).
wxButton* ButtonLabelled(wxWindow* frame, const char* label);

// A record table with every record empty.
RecordTable EmptyTable();

}  // namespace tb::uitest
