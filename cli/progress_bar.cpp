/*
 * Draws progress on stderr by returning to the start of one line and writing over it.
 * TerminalProgress turns a stream of reports into a succession of such bars.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace tb::cli {

ProgressBar::ProgressBar(std::string label, size_t total)
    : label_(std::move(label)),
      total_(total),
      enabled_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

// Ends the line even when the owner returns early.
ProgressBar::~ProgressBar() {
  finish();
}

void ProgressBar::update(size_t done) {
  if (!enabled_ || finished_ || total_ == 0) return;
  int percent = static_cast<int>(done * 100 / total_);
  // Redraws when the whole percentage changes, not on every call, so tight loops may call update()
  // freely.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 40;
  // At 25 percent, 10 of the 40 cells are filled and 30 are blank.
  int filled = percent * kWidth / 100;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% %zu/%zu %.1fs", label_.c_str(), filled,
               "########################################", kWidth - filled, "", percent, done,
               total_, secs);
  // Time left at the pace so far.
  if (done > 0 && done < total_)
    std::fprintf(stderr, ", ETA %.0fs ", secs * double(total_ - done) / double(done));
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (!enabled_ || finished_) return;
  finished_ = true;
  // A bar that never drew leaves no blank line behind.
  if (lastPercent_ >= 0) std::fputc('\n', stderr);
}

ProgressCallback TerminalProgress() {
  struct Drawing {
    std::string stage;
    std::unique_ptr<ProgressBar> bar;
  };
  // Shared, so that copies of the callback continue the same bar.
  auto drawing = std::make_shared<Drawing>();
  return [drawing](const ProgressReport& p) {
    Drawing& d = *drawing;
    if (!d.bar || d.stage != p.stage) {
      d.bar.reset();  // ends the previous step's line first
      d.stage = std::string(p.stage);
      d.bar = std::make_unique<ProgressBar>(d.stage, p.total);
    }
    d.bar->update(p.done);
    if (p.done >= p.total) d.bar->finish();
  };
}

}  // namespace tb::cli
