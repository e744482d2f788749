// tilebreaker-cli fetch --dir D [--server ADDR] [--force] [--threads N]:
// makes D a ready dataset folder from the contest server (the manifest,
// the archive, every file checked, placed, then the ranking made here and
// checked against the server's). A download cut short is resumed by the
// next run. Exit 0 on success; 1 when the server or the network fails,
// the server's manifest or bytes do not check, D's disk lacks the room
// (nothing is written then), or a file in D differs from the server's
// (without --force); 2 for a usage error, a server.txt without an address,
// or a folder that cannot be written.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_registry.h"
#include "cli/progress_bar.h"
#include "data/path_text.h"
#include "dataset/fetch_dataset.h"
#include "sync/server_address.h"
#include "sync/sync_client.h"

namespace tb::cli {
namespace {

struct FetchCommandOptions {
  std::string dir, server;
  bool force = false;
  unsigned threads = 0;
};

// Draws the download's bar (and notes the other steps) on a terminal.
class FetchProgressView {
 public:
  void operator()(const dataset::FetchProgress& p) {
    if ((p.step == dataset::FetchStep::Download || p.step == dataset::FetchStep::Rank) &&
        p.total > 0) {
      if (!bar_ || p.step != step_) {
        bar_ = std::make_unique<ProgressBar>(
            p.step == dataset::FetchStep::Download ? "downloading (bytes)" : "ranking",
            size_t(p.total));
        step_ = p.step;
        started_ = true;
      }
      bar_->update(size_t(p.done));
      return;
    }
    bar_.reset();
    if (p.step == step_ && started_) return;
    step_ = p.step;
    started_ = true;
    if (!::isatty(STDERR_FILENO)) return;
    const char* what = p.step == dataset::FetchStep::Manifest  ? "asking for the manifest"
                       : p.step == dataset::FetchStep::Compare ? "comparing with the folder"
                       : p.step == dataset::FetchStep::Check   ? "checking the archive"
                       : p.step == dataset::FetchStep::Place   ? "placing the files"
                                                               : "ranking the candidates";
    std::fprintf(stderr, "%s...\n", what);
  }

 private:
  std::unique_ptr<ProgressBar> bar_;
  dataset::FetchStep step_{};
  bool started_ = false;
};

int ExitStatusOf(Error e) {
  switch (e) {
    case Error::WriteFailed:
    case Error::ReadFailed:
    case Error::BadValue:
      return 2;
    default:
      return 1;
  }
}

int RunFetch(const FetchCommandOptions& o) {
  const std::filesystem::path dir = PathFromUtf8(o.dir);
  auto address = sync::CommandServerAddress(o.server, dir);
  if (!address) {
    std::fprintf(stderr, "error: %s\n", to_string(address.failure()).c_str());
    return 2;
  }
  dataset::FetchOptions options;
  options.address = address.value();
  options.dir = dir;
  options.force = o.force;
  options.threads = o.threads;
  auto view = std::make_shared<FetchProgressView>();
  options.progress = [view](const dataset::FetchProgress& p) { (*view)(p); };
  auto report = dataset::FetchDataset(options);
  view.reset();
  if (!report) {
    std::fprintf(stderr, "error: %s\n", to_string(report.failure()).c_str());
    return ExitStatusOf(report.error());
  }
  const dataset::FetchReport& r = report.value();
  std::printf(
      "dataset from %s:%u in %s: %zu files (%zu placed, %zu already there); archive %llu bytes, "
      "%llu received%s\n",
      address.value().c_str(), unsigned{sync::kServerPort}, o.dir.c_str(), r.files, r.placed,
      r.kept, static_cast<unsigned long long>(r.archiveBytes),
      static_cast<unsigned long long>(r.received),
      r.resumedFrom ? (" (resumed at byte " + std::to_string(r.resumedFrom) + ")").c_str() : "");
  std::printf("download %.2f s (check %.2f s of it), placing %.2f s, ranking %.2f s%s\n",
              r.downloadSeconds, r.checkSeconds, r.placeSeconds, r.rankSeconds,
              r.ranked ? "" : " (nearest.bin already the server's)");
  if (r.serverFileWritten)
    std::printf("the server address was written to %s\n", sync::kServerAddressFile);
  return 0;
}

const CommandRegistrar kRegistrar("fetch", [](CLI::App& app, int* status) {
  auto o = std::make_shared<FetchCommandOptions>();
  auto* cmd = app.add_subcommand(
      "fetch", "Make DIR a ready dataset folder from the contest server (resumes a cut download)");
  cmd->add_option("--dir", o->dir, "dataset folder (created when missing)")->required();
  cmd->add_option("--server", o->server,
                  std::string("server address (default $") + sync::kServerAddressVariable +
                      ", else " + sync::kServerAddressFile + " in the --dir folder, else " +
                      sync::kDefaultServerAddress + "; written to " + sync::kServerAddressFile +
                      " when the folder has none)");
  cmd->add_flag("--force", o->force, "replace files in DIR that differ from the server's");
  cmd->add_option("--threads", o->threads, "ranking threads (default: all cores)");
  cmd->callback([o, status] { *status = RunFetch(*o); });
});

}  // namespace
}  // namespace tb::cli
