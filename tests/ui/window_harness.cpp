#include "tests/ui/window_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "data/local_files.h"
#include "imaging/dataset.h"
#include "imaging/image_assets.h"
#include "imaging/tile_composite.h"
#include "tests/support/fixture_dataset.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"

extern char** environ;

namespace tb::uitest {

namespace {

const char* const kSharedEntries[] = {"nearest.bin", "original_tiles", "original_masks", "unical"};

std::vector<wxString>& MessageLog() {
  static std::vector<wxString> log;
  return log;
}

std::function<void(const wxString&)>& Hook() {
  static std::function<void(const wxString&)> hook;
  return hook;
}

// The sink is set once per process and looks up the hook at each message, so OnMessage can change
// the hook without installing the sink again.
void InstallSink() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  tb::ui::SetMessageSink([](const wxString& text) {
    // Logged before the hook runs, so a hook already finds its own message in Messages().
    MessageLog().push_back(text);
    if (Hook()) Hook()(text);
  });
}

using Clock = std::chrono::steady_clock;

}  // namespace

const fs::path& SharedFixture() {
  static const fs::path dir = [] {
    fs::path target = TB_UI_FIXTURE_DIR;
    if (fs::exists(target / "complete")) return target;
    // Built beside the target and renamed into place, so that test
    // processes running in parallel never see half a fixture.
    fs::create_directories(target.parent_path());
    std::string tmpl = target.string() + "-tmp-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    fs::path tmp = tmpl;
    tb::testing::WriteFixtureDataset(tmp, {});
    // The marker is written after the data and before the rename, so a directory that holds it has
    // a whole fixture.
    std::ofstream(tmp / "complete") << "ok";
    std::error_code ec;
    fs::rename(tmp, target, ec);
    // The rename fails when another process has already put its fixture in place; this copy is
    // then dropped and the other one used.
    if (ec) fs::remove_all(tmp);
    return target;
  }();
  return dir;
}

WorkDir::WorkDir() {
  InstallSink();
  ClearMessages();
  const fs::path& shared = SharedFixture();
  dir_ = tb::testing::MakeTempDir("tb-ui");
  // The entries are links into the fixture that other tests share. A test that alters one must
  // remove the link first, or it would write through to the shared data.
  for (const char* entry : kSharedEntries)
    fs::create_directory_symlink(shared / entry, dir_ / entry);
  // With an identity in place, start-up does not create one and adds no message about it.
  WriteFile(kUuidFile, "0123ABCD-4567EF01-89ABCDEF-00112233");
  previous_ = fs::current_path();
  fs::current_path(dir_);
}

WorkDir::~WorkDir() {
  std::error_code ec;
  // Leaves the directory before it is deleted. The error codes keep a failure here from throwing
  // out of the destructor.
  fs::current_path(previous_, ec);
  // remove_all takes the links, not what they point to.
  fs::remove_all(dir_, ec);
  // A hook usually captures locals of the test by reference, so it must not outlive them.
  OnMessage({});
}

void WorkDir::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void WorkDir::WriteRecords(const RecordTable& table) const {
  auto bytes = EncodeRecordTable(table);
  WriteFile(kRecordFile, std::string(bytes.begin(), bytes.end()));
}

std::string WorkDir::Read(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void MakeExactBlend(const WorkDir& dir, uint32_t tile, TileRecord record, int noise) {
  auto loaded = LoadDataset(SharedFixture());
  if (!loaded) throw std::runtime_error("the fixture does not load");
  const Dataset& data = *loaded.value();
  // The first own tile turns the link to the shared tiles into a folder of
  // links, one per tile.
  const fs::path unical = dir.path() / "unical";
  if (fs::is_symlink(unical)) {
    fs::remove(unical);
    fs::create_directory(unical);
    for (const auto& e : fs::directory_iterator(SharedFixture() / "unical"))
      fs::create_symlink(e.path(), unical / e.path().filename());
  }
  const fs::path own = dir.path() / TargetTilePath(tile);
  fs::remove(own);
  const TileLayers layers = ResolveTileLayers(data.nearest, tile, record);
  RgbImage image = ComposeTile(layers, data.views);
  for (size_t i = 0; noise > 0 && i < image.rgb.size(); ++i) {
    const uint32_t h = (uint32_t(i) + tile * 7919u) * 2654435761u >> 16;
    const int moved = int(image.rgb[i]) + int(h % uint32_t(2 * noise + 1)) - noise;
    image.rgb[i] = uint8_t(std::clamp(moved, 0, 255));
  }
  tb::testing::WritePng(own, image);
}

const std::vector<wxString>& Messages() {
  return MessageLog();
}
void ClearMessages() {
  MessageLog().clear();
}
void OnMessage(std::function<void(const wxString&)> hook) {
  Hook() = std::move(hook);
}

// The loop body runs at least once, so even Pump(0) handles the events that are waiting.
void Pump(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  do {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (Clock::now() < end);
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    // One last check at the deadline, since the final Pump may have made the condition true.
    if (Clock::now() > end) return pred();
    Pump(5);
  }
  return true;
}

// Returns the exit code, or -1 if the program could not be started or was ended by a signal. Only
// its standard output is collected.
int RunProgram(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  // A blocking read would stop the event loop whenever the pipe is empty while the program still
  // runs.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  int status = 0;
  std::string collected;
  auto drain = [&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) collected.append(buf, size_t(n));
  };
  // Pumping keeps the window answering while the program waits on it, and draining keeps the
  // program from stalling on a full pipe.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    drain();
    Pump(5);
  }
  // Picks up what was written between the last drain and the exit.
  drain();
  close(fds[0]);
  if (out) *out = collected;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BreakerFrame* OpenFrame() {
  auto* frame = new BreakerFrame;
  if (frame->StartupFailed()) {
    frame->Destroy();
    // Destroy only queues a top-level window for deletion; the idle handling in Pump carries it
    // out.
    Pump(20);
    return nullptr;
  }
  frame->Show(true);
  PumpUntil([&] { return frame->IsShownOnScreen(); });
  Pump(50);
  return frame;
}

void CloseFrame(BreakerFrame* frame) {
  if (!frame) return;
  frame->Destroy();
  Pump(30);
}

// Tries up to 50 times with 100 ms pauses, because the window may not be visible to xdotool at
// once. The title picks the frame out of the process's windows; an empty string means it was not
// found.
std::string FrameWindowId() {
  const std::string pid = std::to_string(getpid());
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::string ids;
    RunProgram({"xdotool", "search", "--all", "--onlyvisible", "--pid", pid, "--name", ""}, &ids);
    std::istringstream lines(ids);
    for (std::string id; std::getline(lines, id);) {
      std::string name;
      RunProgram({"xdotool", "getwindowname", id}, &name);
      if (name.find("Ворнис") != std::string::npos) return id;
    }
    Pump(100);
  }
  return "";
}

bool FocusFrame() {
  const std::string id = FrameWindowId();
  if (id.empty()) return false;
  if (RunProgram({"xdotool", "windowfocus", "--sync", id}) != 0) return false;
  Pump(100);
  return true;
}

std::string WindowNamed(const std::string& title) {
  std::string ids;
  RunProgram({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(getpid()),
              "--name", ""},
             &ids);
  std::istringstream lines(ids);
  for (std::string id; std::getline(lines, id);) {
    std::string name;
    RunProgram({"xdotool", "getwindowname", id}, &name);
    if (name == title + "\n") return id;
  }
  return "";
}

// The keys go to whichever window has the focus, so FocusFrame must have succeeded before. The
// result is that of pred, not just of the sending.
bool SendKeys(const std::vector<std::string>& keys, const std::function<bool()>& pred) {
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "40"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  if (RunProgram(argv) != 0) return false;
  return PumpUntil(pred);
}

// SetSelection sends no event of its own, so tests set the value and then call this. The handlers
// have run by the time it returns.
void Fire(wxControl* control, int type) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  if (type == wxEVT_CHOICE) event.SetInt(static_cast<wxChoice*>(control)->GetSelection());
  control->ProcessWindowEvent(event);
}

void Click(wxButton* b) {
  Fire(b, wxEVT_BUTTON);
}

// Looks only at direct children and returns null when no button has the label.
wxButton* ButtonLabelled(wxWindow* frame, const char* label) {
  for (wxWindow* w : frame->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(w); b && b->GetLabel() == wxString::FromUTF8(label))
      return b;
  return nullptr;
}

RecordTable EmptyTable() {
  RecordTable t;
  FillEmpty(t);
  return t;
}

}  // namespace tb::uitest
