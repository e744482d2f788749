// The attackers of bench/server_hostile.sh. Runs one attack against the
// server for a time, meanwhile times fresh downloads from 127.0.0.1 and,
// with --honest, uploads the prepared bodies (true scores) one after the
// other from 127.0.0.1; prints the figures.
//   reliability_hostile_client --address A --attack none|idle|trickle|forged|archive
//       [--seconds S] [--honest DIR --honest-count N] [--clients N]
// "archive": N clients (default 20, from 127.0.3.60 on) fetching the
// dataset archive over and over.
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "tests/reliability/attack_clients.h"

namespace {

using namespace tb::reliability;
using std::chrono::milliseconds;

std::vector<std::string> Sources(int first, int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) v.push_back("127.0.3." + std::to_string(first + i));
  return v;
}

// Uploads body_NNN.bin in turn, each under its own Uuid, until stopped.
struct HonestUploads {
  std::atomic<bool> stop{false};
  // Plain integers written by the thread without a lock; read them only after Finish() has joined
  // it.
  size_t stored = 0, failed = 0;
  std::thread thread;

  // The strings are captured by value, but the thread also keeps this, so the object must stay at
  // one address while the thread runs. main holds it through a unique_ptr.
  HonestUploads(const std::string& address, const std::string& dir, int count) {
    thread = std::thread([this, address, dir, count] {
      for (int i = 0; !stop && i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/body_%03d.bin", i);
        std::ifstream in(dir + name, std::ios::binary);
        const std::string body((std::istreambuf_iterator<char>(in)), {});
        char uuid[40];
        // The index goes in as hex here but as decimal in the file name: i = 10 sends body_010.bin
        // under a Uuid that starts with 600D000A.
        std::snprintf(uuid, sizeof uuid, "600D%04X-00000000-00000000-00000000", i);
        const std::string request = "POST / HTTP/1.0\r\nUuid: " + std::string(uuid) +
                                    "\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\nContent-Type: application/octet-stream\r\n\r\n" + body;
        const int fd = ConnectFrom("127.0.0.1", address);
        std::string answer;
        if (fd >= 0) {
          size_t sent = 0;
          // send may take only part of the request, so each pass resumes at sent. MSG_NOSIGNAL
          // makes a connection closed by the server an error return instead of a SIGPIPE that
          // would end the program. After a break the answer is still read, since the server may
          // have replied before it had the whole body.
          while (sent < request.size()) {
            const ssize_t n =
                ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
          }
          char buf[4096];
          // Reads until the server closes or an error occurs. A failed connect leaves the answer
          // empty, which the status test below counts as failed.
          ssize_t n;
          while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
          ::close(fd);
        }
        (answer.rfind("HTTP/1.1 200", 0) == 0 ? stored : failed)++;
        std::this_thread::sleep_for(milliseconds(100));
      }
    });
  }
  // May be called twice: after the first join the thread is no longer joinable, so main can finish
  // early to read the counters and the destructor then does nothing more. stop is looked at only
  // between uploads, so a running exchange and its pause are completed first.
  void Finish() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
  ~HonestUploads() { Finish(); }
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"reliability_hostile_client: attacks on the contest server, with timed downloads"};
  std::string address, attack = "none", honestDir;
  int seconds = 10, honestCount = 0;
  app.add_option("--address", address)->required();
  app.add_option("--attack", attack)
      ->check(CLI::IsMember({"none", "idle", "trickle", "forged", "archive"}));
  int clients = 20;
  app.add_option("--clients", clients, "archive clients")->capture_default_str();
  app.add_option("--seconds", seconds)->capture_default_str();
  app.add_option("--honest", honestDir, "Folder of body_NNN.bin with true scores");
  app.add_option("--honest-count", honestCount);
  CLI11_PARSE(app, argc, argv);

  // The idle case alone asks for 1000 sockets, so the soft descriptor limit is raised to the hard
  // one, which needs no privilege. If that fails, the run goes on with the old limit.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Declared at the scope of main so that the chosen load lasts through the whole measurement. At
  // most one is set, and the null tests further down pick the figures to print.
  std::unique_ptr<IdleCrowd> idle;
  std::unique_ptr<Tricklers> trickle;
  std::unique_ptr<ForgedFlood> forged;
  std::unique_ptr<ArchiveCrowd> archive;
  if (attack == "idle") {
    idle = std::make_unique<IdleCrowd>(address, Sources(60, 1), 1000);
    std::printf("idle: %zu connections opened from 127.0.3.60\n", idle->opened());
  } else if (attack == "trickle") {
    trickle = std::make_unique<Tricklers>(address, Sources(60, 4), 100, milliseconds(2000));
  } else if (attack == "forged") {
    forged = std::make_unique<ForgedFlood>(address, Sources(60, 8));
  } else if (attack == "archive") {
    archive = std::make_unique<ArchiveCrowd>(address, Sources(60, clients));
  }
  // Lets the load build up before any download is timed. This second is also why the archive rate
  // at the end divides by seconds + 1.
  std::this_thread::sleep_for(milliseconds(1000));
  std::unique_ptr<HonestUploads> honest;
  if (!honestDir.empty() && honestCount > 0)
    honest = std::make_unique<HonestUploads>(address, honestDir, honestCount);
  const GetTimings g =
      TimeGets("127.0.0.1", address, std::chrono::seconds(seconds), milliseconds(20));
  if (idle) std::printf("idle: %zu of them still open at the end\n", idle->StillOpen());
  if (trickle) std::printf("trickle: %zu reconnects\n", trickle->reconnects());
  // Joins the upload thread before stored and failed are read below.
  if (honest) honest->Finish();
  std::printf("RESULT attack=%s gets=%zu p50_ms=%.1f p99_ms=%.1f max_ms=%.1f get_failures=%zu",
              attack.c_str(), g.millis.size(), g.Percentile(50), g.Percentile(99),
              g.Percentile(100), g.failures);
  if (honest) std::printf(" honest_stored=%zu honest_failed=%zu", honest->stored, honest->failed);
  if (forged)
    std::printf(" forged_200=%zu forged_refused=%zu", forged->uploads(), forged->refused());
  // The archive clients are still alive here, so these counters may still be moving. With
  // --seconds 10 the bytes are divided by 11: 2.2e9 bytes print as 200 MB/s.
  if (archive)
    std::printf(" archives=%zu archive_failures=%zu archive_mb_per_s=%.0f", archive->fetches(),
                archive->failures(), double(archive->bytes()) / 1e6 / double(seconds + 1));
  std::printf("\n");
  return 0;
}
