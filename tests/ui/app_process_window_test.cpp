// The application as the user starts it: a subprocess in a working
// directory, its message boxes dismissed with real key presses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "data/local_files.h"
#include "data/safe_save.h"
#include "dataset/demo_dataset.h"
#include "server/contest_server.h"
#include "tests/ui/window_harness.h"

extern char** environ;

namespace {

using namespace tb::uitest;

struct AppRun {
  int status = -2;  // exit status; minus the signal's number when killed by one
  int boxesDismissed = 0;
  bool mainWindowSeen = false;
  std::string output;  // stdout and stderr
};

// The visible windows of a process, with their titles. A message box has
// no title on GTK (its caption is not used as the window title). A window
// gone between the search and the question for its title (a box just
// dismissed, on a busy machine) is left out: its empty answer is no box.
std::vector<std::pair<std::string, std::string>> WindowsOf(pid_t pid) {
  std::string ids;
  RunProgram(
      {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""},
      &ids);
  std::vector<std::pair<std::string, std::string>> windows;
  std::istringstream lines(ids);
  for (std::string id; std::getline(lines, id);) {
    std::string name;
    if (RunProgram({"xdotool", "getwindowname", id}, &name) != 0) continue;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    windows.emplace_back(id, name);
  }
  return windows;
}

// How a run closes its main window once it shows.
enum class Close {
  ByManager,            // the window manager's close button (WM_DELETE_WINDOW)
  ByManagerAfterPause,  // the same, two seconds after the window shows, as a user would
  ByExitKey,            // Файл → Выход by its shortcut, Alt+F4
};

// Runs the application with args in the current directory. Every message box
// is dismissed with Return; once the main window shows, it is closed as
// `close` says and the run waits for the process to end (killed after a
// minute).
// `env` sets (or, with an empty value, removes) variables for the run.
// Unless it names them, the settings go to a folder of the working
// directory, never to the account's own. Every other titled window is
// handed to `onDialog` once (its id and title).
using DialogHandler = std::function<void(const std::string& id, const std::string& title)>;
AppRun RunApp(const std::vector<std::string>& args, Close close = Close::ByManager,
              std::map<std::string, std::string> env = {}, const DialogHandler& onDialog = {}) {
  AppRun run;
  if (!env.count("HOME") && !env.count("XDG_CONFIG_HOME") && !std::getenv("XDG_CONFIG_HOME"))
    env["XDG_CONFIG_HOME"] = (std::filesystem::current_path() / ".test-config").string();
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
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
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  std::string lastBox;
  std::set<std::string> dialogsSeen;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    for (const auto& [id, name] : WindowsOf(pid)) {
      if (name.empty() && id != lastBox) {
        RunProgram({"xdotool", "windowfocus", "--sync", id, "key", "Return"});
        ++run.boxesDismissed;
        lastBox = id;  // a new box gets a new window
      } else if (name.find("Ворнис") != std::string::npos && !run.mainWindowSeen) {
        run.mainWindowSeen = true;
        if (close == Close::ByManagerAfterPause)
          std::this_thread::sleep_for(std::chrono::seconds(2));
        if (close == Close::ByExitKey)
          RunProgram({"xdotool", "windowfocus", "--sync", id, "key", "alt+F4"});
        else
          RunProgram({TB_WM_CLOSE_PATH, id});
      } else if (!name.empty() && onDialog && dialogsSeen.insert(id).second) {
        onDialog(id, name);
      }
    }
    if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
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
  EXPECT_EQ(run.status, 0) << run.output;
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
  EXPECT_EQ(byDir.status, 0) << byDir.output;
  EXPECT_EQ(chosen.status, 0) << chosen.output;
  EXPECT_EQ(chosen.boxesDismissed, 1);  // the failed download only
  EXPECT_FALSE(std::filesystem::exists(elsewhere / tb::kUuidFile));
}

// Closing ends the process with status 0 and saves the window's geometry,
// also on an account without a config folder yet (it is made) and when no
// folder can be made at all (one line on stderr, no dialog).
TEST(Application, ClosingEndsWithStatusZeroAndSavesTheGeometry) {
  WorkDir dir;
  struct Case {
    const char* name;
    Close close;
    bool homeUsable;
  };
  for (const Case& c :
       {Case{"close button", Close::ByManager, true}, Case{"Файл → Выход", Close::ByExitKey, true},
        Case{"no folder can be made", Close::ByManager, false}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path home = dir.path() / "home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directory(home);
    const std::filesystem::path usedHome = c.homeUsable ? home : "/dev/null/home";
    AppRun run = RunApp({}, c.close, {{"HOME", usedHome.string()}, {"XDG_CONFIG_HOME", ""}});
    EXPECT_TRUE(run.mainWindowSeen);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.boxesDismissed, 1);  // the failed download only
    if (c.homeUsable) {
      std::ifstream saved(home / ".config" / "tilebreaker.conf");
      std::stringstream text;
      text << saved.rdbuf();
      EXPECT_NE(text.str().find("[Persistent_Options/Window/main]"), std::string::npos)
          << text.str();
    } else {
      EXPECT_NE(run.output.find("tilebreaker: the settings were not saved to /dev/null/home"),
                std::string::npos)
          << run.output;
    }
  }
}

// The close button also works when the user takes a moment first: two
// seconds after the window has followed the start-up message (the server
// cannot be reached), not only at once. A close that was lost in some runs
// only is looked for in a few.
TEST(Application, ClosingAMomentAfterTheStartUpMessageEndsTheProcess) {
  WorkDir dir;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    AppRun run = RunApp({}, Close::ByManagerAfterPause);
    EXPECT_EQ(run.boxesDismissed, 1);  // the failed download
    EXPECT_TRUE(run.mainWindowSeen);
    EXPECT_EQ(run.status, 0) << run.output;
  }
}

// A server whose log lines go nowhere.
tb::server::ServerOptions QuietServer() {
  tb::server::ServerOptions o;
  o.log = [](const std::string&) {};
  return o;
}

// The first start without data: --choose-dir in an empty folder with no
// folder remembered asks "Данные конкурса"; "Загрузить с сервера
// конкурса…" with the form as it comes (the address from
// $TILEBREAKER_SERVER, the folder "tilebreaker" in the documents folder)
// fetches the server's dataset, and the window opens on it.
TEST(Application, FirstStartDownloadsTheDataAndOpensOnIt) {
  WorkDir dir;
  const std::filesystem::path source = dir.path() / "served";
  tb::dataset::DemoOptions demo;
  demo.side = 16;
  ASSERT_TRUE(tb::dataset::GenerateDemoDataset(source, demo));
  constexpr const char* kAddress = "127.0.23.20";
  auto server = tb::server::ContestServer::Open(dir.path() / "server-data", source, QuietServer());
  ASSERT_TRUE(server);
  ASSERT_TRUE(server.value()->Start(kAddress));

  const std::filesystem::path home = dir.path() / "home", empty = dir.path() / "empty";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(empty);
  std::filesystem::current_path(empty);
  std::vector<std::string> dialogs;
  bool formSeen = false;
  AppRun run =
      RunApp({"--choose-dir"}, Close::ByManager,
             {{"HOME", home.string()},
              {"XDG_CONFIG_HOME", (home / ".config").string()},
              {"TILEBREAKER_SERVER", kAddress}},
             [&](const std::string& id, const std::string& title) {
               dialogs.push_back(title);
               if (title == "Данные конкурса") {
                 // The second of the three buttons.
                 RunProgram({"xdotool", "windowfocus", "--sync", id, "key", "Tab", "space"});
               } else if (title == "Загрузка данных конкурса" && !formSeen) {
                 formSeen = true;  // the form; the progress dialog that follows needs nothing
                 RunProgram({"xdotool", "windowfocus", "--sync", id, "key", "Return"});
               }
             });
  std::filesystem::current_path(dir.path());
  server.value()->Stop();
  EXPECT_TRUE(run.mainWindowSeen) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.front(), "Данные конкурса");
  EXPECT_TRUE(formSeen);

  // The folder is remembered, holds the server's dataset and its address.
  auto config = tb::ReadWholeFile(home / ".config" / "tilebreaker.conf", 1 << 20);
  ASSERT_TRUE(config);
  const std::string key = "DatasetDir=";
  const size_t at = config.value().find(key);
  ASSERT_NE(at, std::string::npos) << config.value();
  const std::filesystem::path fetched =
      config.value().substr(at + key.size(), config.value().find('\n', at) - at - key.size());
  EXPECT_EQ(fetched.filename(), "tilebreaker");
  EXPECT_TRUE(tb::ReadWholeFile(fetched / tb::kNearestFile, 1u << 30).value() ==
              tb::ReadWholeFile(source / tb::kNearestFile, 1u << 30).value());
  EXPECT_EQ(tb::ReadWholeFile(fetched / "server.txt", 64).value(), std::string(kAddress) + "\n");
  EXPECT_TRUE(std::filesystem::exists(fetched / tb::kUuidFile));  // the window worked there
  EXPECT_FALSE(std::filesystem::exists(empty / tb::kUuidFile));
}

}  // namespace
