// The application as the user starts it: a subprocess in a working
// directory, its message boxes dismissed with real key presses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "data/local_files.h"
#include "tests/ui/window_harness.h"

extern char** environ;

namespace {

using namespace tb::uitest;

struct AppRun {
  int status = -2;  // exit status; -1 when killed by a signal
  int boxesDismissed = 0;
  bool mainWindowSeen = false;
  std::string output;  // stdout and stderr
};

// The visible windows of a process, with their titles. A message box has
// no title on GTK (its caption is not used as the window title).
std::vector<std::pair<std::string, std::string>> WindowsOf(pid_t pid) {
  std::string ids;
  RunProgram(
      {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""},
      &ids);
  std::vector<std::pair<std::string, std::string>> windows;
  std::istringstream lines(ids);
  for (std::string id; std::getline(lines, id);) {
    std::string name;
    RunProgram({"xdotool", "getwindowname", id}, &name);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    windows.emplace_back(id, name);
  }
  return windows;
}

// Runs the application with args in the current directory. Every message box
// is dismissed with Return; once the main window shows, the run ends with
// SIGTERM (unless it has ended by itself).
AppRun RunApp(const std::vector<std::string>& args) {
  AppRun run;
  const std::string log = (std::filesystem::current_path() / "app-output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> all = {TB_APP_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  std::string lastBox;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    for (const auto& [id, name] : WindowsOf(pid)) {
      if (name.empty() && id != lastBox) {
        RunProgram({"xdotool", "windowfocus", "--sync", id, "key", "Return"});
        ++run.boxesDismissed;
        lastBox = id;  // a new box gets a new window
      } else if (name.find("Ворнис") != std::string::npos) {
        run.mainWindowSeen = true;
        kill(pid, SIGTERM);
      }
    }
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  run.output = s.str();
  std::filesystem::remove(log);
  return run;
}

TEST(Application, MalformedIdentityEndsWithStatusMinusOneWhateverTheArguments) {
  WorkDir dir;
  dir.WriteFile(tb::kUuidFile, "123456789-0-0-0");
  // Arguments other than --dir, --choose-dir, --help and --version are
  // ignored: they print nothing and change nothing.
  AppRun run = RunApp({"--bogus", "-x", "unical/0.png"});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.boxesDismissed, 1);  // the identity message; no exchange follows
  EXPECT_FALSE(run.mainWindowSeen);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(dir.Read(tb::kUuidFile), "123456789-0-0-0");
  EXPECT_FALSE(dir.Exists(tb::kLastFile));
  EXPECT_FALSE(dir.Exists(tb::kRecordFile));
}

TEST(Application, MissingRankingEndsWithStatusMinusOne) {
  WorkDir dir;
  std::filesystem::remove(dir.path() / tb::kNearestFile);
  AppRun run = RunApp({});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.boxesDismissed, 1);
  EXPECT_FALSE(run.mainWindowSeen);
}

TEST(Application, FirstStartShowsTwoMessagesThenTheWindow) {
  WorkDir dir;
  std::filesystem::remove(dir.path() / tb::kUuidFile);
  AppRun run = RunApp({"extra", "arguments"});
  EXPECT_EQ(run.boxesDismissed, 2);  // identity created; download failed
  EXPECT_TRUE(run.mainWindowSeen);
  EXPECT_TRUE(tb::IsCanonicalUuidText(dir.Read(tb::kUuidFile)));
  EXPECT_FALSE(dir.Exists(tb::kLastFile));
  EXPECT_FALSE(dir.Exists(tb::kRecordFile));
}

// Started elsewhere: --dir names the dataset folder; --choose-dir goes to
// the folder chosen last time (the toolkit's config under XDG_CONFIG_HOME).
TEST(Application, DirAndChooseDirStartInTheDatasetFolder) {
  WorkDir dir;
  const std::filesystem::path elsewhere = dir.path() / "elsewhere";
  const std::filesystem::path config = dir.path() / "config";
  std::filesystem::create_directories(elsewhere);
  std::filesystem::create_directories(config);
  std::ofstream(config / "tilebreaker.conf")
      << "[Start]\nDatasetDir=" << dir.path().string() << "\n";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::filesystem::current_path(elsewhere);
  AppRun byDir = RunApp({"--dir", dir.path().string()});
  AppRun chosen = RunApp({"--choose-dir"});
  std::filesystem::current_path(dir.path());
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_TRUE(byDir.mainWindowSeen) << byDir.output;
  EXPECT_TRUE(chosen.mainWindowSeen) << chosen.output;
  EXPECT_EQ(chosen.boxesDismissed, 1);  // the failed download only
  EXPECT_FALSE(std::filesystem::exists(elsewhere / tb::kUuidFile));
}

}  // namespace
