// The tilebreaker-server program as a child process on a loopback
// address: started on a data folder and a dataset, waited for until it
// takes connections, killed hard or stopped cleanly. Its standard error
// goes to a log file the tests can read.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tb::reliability {

struct ServerLaunch {
  std::filesystem::path binary;
  std::filesystem::path dataDir;
  std::filesystem::path datasetDir;
  std::string address;
  int deadlineSeconds = 30;                // --deadline
  bool allowIncompleteAssets = true;       // the test dataset has few unique tiles
  std::map<std::string, std::string> env;  // added to the child's environment
  std::filesystem::path logFile;           // standard error of the child
};

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();  // kills a child still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the child and waits until address:5000 takes a connection.
  // False when it exits first or does not listen within the timeout.
  bool Start(const ServerLaunch& launch, std::chrono::seconds timeout = std::chrono::seconds(120));
  void Kill9();  // SIGKILL and reap
  int Stop();    // SIGTERM, reap; the exit status (-1 when none ran)
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Peak resident memory of the running child, in KiB (VmHWM); 0 if unknown.
  long PeakMemoryKiB() const;
  std::string Log() const;
  // True once the log holds `text` (the server writes its log a moment
  // after the answers), false after the timeout.
  bool WaitForLog(std::string_view text, std::chrono::seconds timeout) const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path logFile_;
};

// True when address:5000 accepts a TCP connection.
bool Accepts(const std::string& address);

}  // namespace tb::reliability
