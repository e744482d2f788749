/*
 * Runs the server as a child process and tracks it by pid. Start forks and execs, then alternates
 * between checking for an early exit and trying to connect until one of them decides the result.
 * pid_ stays positive until the child has been reaped, even if it has already died, so a signal
 * cannot reach an unrelated process that reused the number. The log is read from its file on each
 * call and stays available after the child is gone.
 */
#include "tests/reliability/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

namespace tb::reliability {

// A successful connect shows that something listens on the address, not that it has answered a
// request.
bool Accepts(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5000);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

ServerProcess::~ServerProcess() {
  if (running()) Kill9();
}

// Call it only while no child is running: pid_ is overwritten, and an earlier child could then no
// longer be stopped or reaped.
bool ServerProcess::Start(const ServerLaunch& l, std::chrono::seconds timeout) {
  logFile_ = l.logFile;
  std::vector<std::string> args = {l.binary.string(),
                                   "--data",
                                   l.dataDir.string(),
                                   "--assets",
                                   l.datasetDir.string(),
                                   "--listen",
                                   l.address,
                                   "--deadline",
                                   std::to_string(l.deadlineSeconds)};
  if (l.allowIncompleteAssets) args.push_back("--allow-incomplete-assets");
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // O_APPEND keeps the output of earlier runs when the same launch is started again.
    const int log = ::open(l.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) ::dup2(log, STDERR_FILENO);
    for (const auto& [k, v] : l.env) ::setenv(k.c_str(), v.c_str(), 1);
    // The pointers refer to the strings in args, which stay alive until execv replaces the
    // process. If execv fails, _exit skips the exit handlers inherited from the test, which would
    // otherwise delete its temporary folders.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    // WNOHANG returns 0 while the child lives. Looking for an exit first lets a failed start
    // return at once instead of using up the timeout.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Accepts(l.address)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Kill9();
  return false;
}

void ServerProcess::Kill9() {
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  // Waits until the process is really gone, so its listening socket and file locks are released
  // before a following Start.
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

int ServerProcess::Stop() {
  if (!running()) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Death by a signal is reported the way shells do it: an unhandled SIGTERM gives 128 + 15 = 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long ServerProcess::PeakMemoryKiB() const {
  if (!running()) return 0;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::string ServerProcess::Log() const {
  std::ifstream in(logFile_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log is searched before the clock is checked, so even a zero timeout looks once. Text from an
// earlier run in the same file also matches.
bool ServerProcess::WaitForLog(std::string_view text, std::chrono::seconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (Log().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tb::reliability
