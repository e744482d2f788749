// tilebreaker-cli sync --dir D [--server ADDR]: the save command's exchange
// for scripts. Writes D's "breaked.bin" and "last", uploads the table with
// D's identity, downloads the server's table, merges it by score and
// writes the merged table. Prints the tiles taken from the server.
// Reports the upload, the download and the writing of the merged table,
// each on its own. Exit 0 when all succeed, 2 when D's files cannot be
// read or written (before the exchange, or the merged table after it) or
// D's server.txt holds no address, 1 when an exchange fails.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_registry.h"
#include "data/path_text.h"
#include "sync/directory_sync.h"
#include "sync/server_address.h"
#include "sync/sync_client.h"

namespace tb::cli {
namespace {

struct SyncOptions {
  std::string dir, server;
};

void PrintTaken(const std::vector<uint32_t>& taken) {
  std::printf("tiles taken from the server: %zu\n", taken.size());
  for (size_t i = 0; i < taken.size(); ++i)
    std::printf("%u%c", taken[i], (i + 1) % 16 == 0 || i + 1 == taken.size() ? '\n' : ' ');
}

int RunSync(const SyncOptions& o) {
  const std::filesystem::path dir = PathFromUtf8(o.dir);
  auto loaded = sync::CommandServerAddress(o.server, dir);
  if (!loaded) {
    std::fprintf(stderr, "error: %s\n", to_string(loaded.failure()).c_str());
    return 2;
  }
  const std::string& address = loaded.value();
  auto report = sync::SyncDirectory(dir, address, sync::UploadOptions(sync::WaitMode::Blocking()),
                                    sync::DownloadOptions(sync::WaitMode::Blocking()));
  if (!report) {
    std::fprintf(stderr, "error: %s\n", to_string(report.failure()).c_str());
    return 2;
  }
  const sync::DirectorySyncReport& r = report.value();
  if (r.uuidCreated) std::fprintf(stderr, "note: a new identity was written to uuid.txt\n");
  if (!r.upload)
    std::fprintf(stderr, "%s\n(%s)\n", sync::kUploadFailedMessage,
                 to_string(r.upload.failure()).c_str());
  else
    std::printf("uploaded to %s:%u\n", address.c_str(), unsigned{sync::kServerPort});
  if (!r.download)
    std::fprintf(stderr, "%s\n(%s)\n", sync::kDownloadFailedMessage,
                 to_string(r.download.failure()).c_str());
  else
    PrintTaken(r.taken);
  if (!r.save) {
    std::fprintf(stderr, "error: the merged table was not saved: %s\n",
                 to_string(r.save.failure()).c_str());
    return 2;
  }
  return r.ok() ? 0 : 1;
}

const CommandRegistrar kRegistrar("sync", [](CLI::App& app, int* status) {
  auto o = std::make_shared<SyncOptions>();
  auto* cmd = app.add_subcommand(
      "sync", "Upload the directory's records to the contest server and merge the server's");
  cmd->add_option("--dir", o->dir, "working directory (breaked.bin, last, uuid.txt)")->required();
  cmd->add_option("--server", o->server,
                  std::string("server address (default $") + sync::kServerAddressVariable +
                      ", else " + sync::kServerAddressFile + " in the --dir folder, else " +
                      sync::kDefaultServerAddress + ")");
  cmd->callback([o, status] { *status = RunSync(*o); });
});

}  // namespace
}  // namespace tb::cli
