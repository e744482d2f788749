// The command-line conventions of the three programs, run as a user runs
// them: --version, and a usage error as one line plus a hint on stderr
// with status 2. Also tilebreaker's choice of working folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/start_options.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened gives an empty string, since the iterator is at its end from the
// start.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p);
  return {std::istreambuf_iterator<char>(f), {}};
}

Outcome Start(const std::string& program, const std::string& args) {
  // The process id keeps test processes running at the same time apart. Within one process the
  // names repeat, so calls must follow one another.
  const fs::path out = fs::temp_directory_path() / ("tb-cl-out-" + std::to_string(::getpid()));
  const fs::path err = fs::temp_directory_path() / ("tb-cl-err-" + std::to_string(::getpid()));
  // Without the display variables no program can open a window, and with /dev/null as input none
  // can wait for typing. Files take both streams whole, with no pipe that could fill up.
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + program + " " + args + " >" +
                          out.string() + " 2>" + err.string() + " </dev/null";
  Outcome r;
  // Returns only when the command has ended, so both files are complete when read.
  const int st = std::system(cmd.c_str());
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

struct Program {
  const char* name;
  const char* path;  // empty when not built in this configuration
};

// The order matters: UsageErrorsAreOneLineAHintAndStatusTwo picks programs by index, 0 for the
// cli, 1 for the server and 2 for the window.
const Program kPrograms[] = {
    {"tilebreaker-cli", TB_CLI_PATH},
    {"tilebreaker-server", TB_SERVER_PATH},
    {"tilebreaker", TB_APP_PATH},
};

TEST(CommandLine, VersionOnAllThree) {
  for (const auto& p : kPrograms) {
    // An empty path means the program was not built; it is passed over and the others are still
    // tested.
    if (!*p.path) continue;
    Outcome r = Start(p.path, "--version");
    EXPECT_EQ(r.status, 0) << p.name << r.err;
    EXPECT_EQ(r.out, std::string(p.name) + " " + TB_VERSION + "\n") << p.name;
    EXPECT_EQ(r.err, "") << p.name;
  }
}

TEST(CommandLine, UsageErrorsAreOneLineAHintAndStatusTwo) {
  // Tile 8701 is one past the end, as the table's 8701 tiles count from 0. Where the error lies
  // inside a subcommand, the hint names that subcommand too.
  struct Case {
    size_t program;
    const char* args;
    const char* problem;  // a part of the one line
    const char* hint;     // the command the hint names
  } cases[] = {
      {0, "--bogus", "--bogus", "tilebreaker-cli"},
      {0, "", "subcommand", "tilebreaker-cli"},
      {0, "render --dir", "--dir", "tilebreaker-cli render"},
      {0, "render --dir . --tile 8701", "8701", "tilebreaker-cli render"},
      {0, "diff a.png b.png --threshold 256", "256", "tilebreaker-cli diff"},
      {0, "render --dir . --tile 1 --bogus", "--bogus", "tilebreaker-cli render"},
      {1, "--bogus --data /tmp --assets /", "--bogus", "tilebreaker-server"},
      {1, "--data", "--data", "tilebreaker-server"},
      {1, "--data /tmp --assets / --deadline 0", "0", "tilebreaker-server"},
      {2, "--dir", "--dir", "tilebreaker"},
      {2, "--dir /nonexistent/tb-folder", "/nonexistent/tb-folder", "tilebreaker"},
  };
  for (const auto& c : cases) {
    const Program& p = kPrograms[c.program];
    if (!*p.path) continue;
    Outcome r = Start(p.path, c.args);
    const std::string what = std::string(p.name) + " " + c.args;
    EXPECT_EQ(r.status, 2) << what << "\n" << r.err;
    // The complaint belongs on stderr alone, so a script that captures stdout gets nothing it
    // could take for a result.
    EXPECT_EQ(r.out, "") << what;
    const size_t nl = r.err.find('\n');
    ASSERT_NE(nl, std::string::npos) << what;
    // Splits at the first newline. Comparing all of rest with the hint also proves that no third
    // line follows.
    const std::string line = r.err.substr(0, nl), rest = r.err.substr(nl + 1);
    // rfind with position 0 looks at the start only, so this asks whether the line begins with the
    // program's name.
    EXPECT_EQ(line.rfind(std::string(p.name) + ": ", 0), 0u) << what << ": " << line;
    EXPECT_NE(line.find(c.problem), std::string::npos) << what << ": " << line;
    EXPECT_EQ(rest, std::string("Try '") + c.hint + " --help' for more information.\n") << what;
  }
}

TEST(CommandLine, TilebreakerIgnoresOtherArgumentsAndPrintsHelpWithoutADisplay) {
  if (!*TB_APP_PATH) GTEST_SKIP() << "the window is not built";
  // Start removes the display variables, so the help has to be printed before any window is
  // needed. The unknown argument ahead of it must not stop the parsing.
  Outcome r = Start(TB_APP_PATH, "--something-else --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--dir D"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
}

TEST(StartDir, OnlyChooseDirLeavesAFolderWithoutADataset) {
  using app::StartDir;
  // Without choose the answer is Current, whatever is remembered. With it, a dataset in the
  // current folder wins over the remembered one, and only when both are lacking is the user asked.
  struct Case {
    bool choose, current, remembered;
    StartDir want;
  } cases[] = {
      {false, false, false, StartDir::Current},  {false, false, true, StartDir::Current},
      {true, true, true, StartDir::Current},     {true, true, false, StartDir::Current},
      {true, false, true, StartDir::Remembered}, {true, false, false, StartDir::Ask},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::DecideStartDir(c.choose, c.current, c.remembered), c.want)
        << c.choose << c.current << c.remembered;
}

TEST(StartDir, ArgumentsAreReadWithoutEndingTheProgram) {
  const fs::path dir = fs::temp_directory_path();
  // argv1 keeps a pointer into this string, so it must outlive the call to ParseStartArguments.
  const std::string eq = "--dir=" + dir.string();
  const char* argv1[] = {"tilebreaker", "--choose-dir", "-x", eq.c_str()};
  auto p = app::ParseStartArguments(4, argv1);
  // exitStatus is set only when the program should end at once; here the unknown -x is passed over
  // and the --dir after it still counts.
  EXPECT_FALSE(p.exitStatus);
  EXPECT_TRUE(p.options.chooseDir);
  EXPECT_EQ(p.options.dir, dir);
  const char* argv2[] = {"tilebreaker", "unrelated"};
  // Parsing again must start from the defaults: neither the folder nor chooseDir may carry over
  // from the first call.
  p = app::ParseStartArguments(2, argv2);
  EXPECT_FALSE(p.exitStatus);
  EXPECT_TRUE(p.options.dir.empty());
  EXPECT_FALSE(p.options.chooseDir);
}

}  // namespace
}  // namespace tb
