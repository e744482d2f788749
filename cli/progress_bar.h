// A one-line progress bar on stderr, drawn only when stderr is a terminal;
// and the libraries' progress reports drawn as such bars.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "data/progress.h"

namespace tb::cli {

class ProgressBar {
 public:
  ProgressBar(std::string label, size_t total);
  ~ProgressBar();
  // Thread-compatible: call from one thread.
  void update(size_t done);
  void finish();

 private:
  std::string label_;
  size_t total_;
  bool enabled_;
  bool finished_ = false;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_;
};

// Draws each step the work reports as a bar of its own, labelled with the
// step's name; a bar ends when its step is complete or the next one begins.
ProgressCallback TerminalProgress();

}  // namespace tb::cli
