// tilebreaker-server: the contest server. Keeps its database in --data,
// checks claimed scores against the dataset in --assets, hands that
// dataset out from an archive made in --cache, and serves on port 5000 of
// --listen until SIGINT or SIGTERM. The browser workbench's files, from
// --web or the install's share/tilebreaker/web, are served under /app/.
#include <pthread.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "cli/command_line.h"
#include "server/contest_server.h"
#include "server/score_verifier.h"

namespace {

// The workbench's files as installed beside the program:
// <prefix>/bin/tilebreaker-server and <prefix>/share/tilebreaker/web.
std::string InstalledWebDir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const auto dir = exe.parent_path().parent_path() / "share" / "tilebreaker" / "web";
  return std::filesystem::is_regular_file(dir / "index.html", ec) ? dir.string() : std::string();
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "tilebreaker-server: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"tilebreaker-server: the contest server (HTTP, port 5000)", "tilebreaker-server"};
  tb::cli::AddVersionFlag(app);
  std::string dataDir, assetsDir, cacheDir, webDir, listen = "127.0.0.1";
  int deadline = 30;
  bool allowIncomplete = false;
  int forgedPerMinute = 256;
  app.add_option("--data", dataDir, "Folder of the server's database (created when missing)")
      ->required();
  app.add_option("--assets", assetsDir, "Dataset folder the scores are verified against")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--cache", cacheDir,
                 "Folder of the dataset archive handed out under /dataset (created when "
                 "missing; default: the --data folder)");
  app.add_option("--web", webDir,
                 "Folder of the browser workbench's files, served under /app/ (default: "
                 "share/tilebreaker/web beside the program's folder, when installed)")
      ->check(CLI::ExistingDirectory);
  app.add_option("--listen", listen, "IPv4 address to listen on (port 5000)")
      ->capture_default_str();
  app.add_option("--deadline", deadline, "Seconds a client connection may stay open")
      ->capture_default_str()
      ->check(CLI::Range(1, 3600));
  app.add_flag("--allow-incomplete-assets", allowIncomplete,
               "Serve although images of the dataset are missing, unreadable or mis-sized "
               "(claims that use them are counted unverifiable and not stored)");
  app.add_option("--forged-per-minute", forgedPerMinute,
                 "Forged claims a client address or Uuid may make the server check per minute "
                 "before its uploads are refused (429); 0: no bound")
      ->capture_default_str()
      ->check(CLI::Range(0, 1 << 30));
  if (auto end = tb::cli::ParseCommandLine(app, argc, argv)) return *end;

  // Every idle client holds a descriptor: take all the system allows.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  // The signals are taken by sigwait below; every thread started from here
  // on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::fprintf(stderr, "tilebreaker-server: loading the dataset from %s\n", assetsDir.c_str());
  auto verifier = tb::server::ScoreVerifier::Load(assetsDir);
  if (!verifier) return Fail("dataset: " + tb::to_string(verifier.failure()));
  const auto& v = *verifier.value();
  // Every problem counts: a missing image makes every claim that uses it
  // unverifiable, and a contributor's honest work would be turned away.
  const char* kind = allowIncomplete ? "warning" : "error";
  for (size_t i = 0; i < v.problems().size() && i < 20; ++i)
    std::fprintf(stderr, "tilebreaker-server: %s: %s\n", kind, v.problems()[i].c_str());
  if (v.problems().size() > 20)
    std::fprintf(stderr, "tilebreaker-server: %s: %zu more dataset problems\n", kind,
                 v.problems().size() - 20);
  if (v.missingTargets())
    std::fprintf(stderr, "tilebreaker-server: %s: %u tiles have no target image\n", kind,
                 v.missingTargets());
  if (!v.problems().empty() && !allowIncomplete)
    return Fail("the dataset in " + assetsDir +
                " is incomplete (problems above); fix it, or start with "
                "--allow-incomplete-assets to serve anyway");

  tb::server::ServerOptions options;
  options.connectionDeadline = std::chrono::seconds(deadline);
  options.forgedPerMinute = uint32_t(forgedPerMinute);
  options.datasetDir = assetsDir;
  options.cacheDir = cacheDir;
  options.webDir = webDir.empty() ? InstalledWebDir() : webDir;
  auto server = tb::server::ContestServer::Open(dataDir, std::move(verifier).value(), options);
  if (!server) return Fail("data: " + tb::to_string(server.failure()));
  if (auto st = server.value()->Start(listen); !st) return Fail(tb::to_string(st.failure()));
  std::fprintf(stderr, "tilebreaker-server: serving on %s:%u\n", listen.c_str(),
               unsigned(tb::server::kContestPort));
  if (!options.webDir.empty())
    std::fprintf(stderr, "tilebreaker-server: the browser workbench: http://%s:%u/app/ (from %s)\n",
                 listen.c_str(), unsigned(tb::server::kContestPort), options.webDir.c_str());

  int signal = 0;
  sigwait(&stopSignals, &signal);
  std::fprintf(stderr, "tilebreaker-server: stopping (signal %d)\n", signal);
  server.value()->Stop();
  return 0;
}
