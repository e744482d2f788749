// "Подобрать для всех…" (Разбор, Ctrl+Shift+B): the dialog, then the search
// of many tiles on a pool of workers while the window goes on working; the
// command again stops it, the tiles in hand finishing first. Its progress
// is the status line's last field and its item's label says how to stop
// it. The finished tiles are applied a few times a second (ApplyOutcomes),
// never during a save's exchange, and the run's work is saved to
// "./breaked.bin" every 30 s and at its end, never during an exchange.
#pragma once

#include <wx/event.h>
#include <wx/timer.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/solve_run.h"
#include "ui/batch_choice.h"
#include "ui/batch_search.h"
#include "ui/status_line.h"
#include "ui/window_host.h"
#include "ui/window_menu.h"
#include "ui/window_part.h"

class wxMenuItem;

namespace tb::ui {

class BatchCommand : public wxEvtHandler, public WindowPart {
 public:
  BatchCommand(WindowHost& host, WindowMenu& menu, StatusLine& status);
  // A running search is cancelled and waited for, without a save, as
  // closing saves nothing: what it reads goes with the window.
  ~BatchCommand() override;
  BatchCommand(const BatchCommand&) = delete;
  BatchCommand& operator=(const BatchCommand&) = delete;

  // Starts searching `tiles` (false when a run is under way or there is no
  // tile); finishing the tiles in hand and stopping.
  bool Start(std::vector<uint32_t> tiles, uint32_t effort);
  void Stop();
  // A run is under way, or has ended and waits for an exchange to end.
  bool Running() const { return batch_.Busy() || ended_; }
  const BatchProgress& Progress() const { return progress_; }
  // Worker threads of the run (0: one per core); tests may set it.
  unsigned Threads = 0;

  void ExchangeEnded() override;

 private:
  void OnCommand(wxCommandEvent& event);
  // The run's news, on the GUI thread.
  void OnTile(solver::TileOutcome out);
  void OnProgress(size_t done);
  void OnEnded();
  // Applies the finished tiles (held back while a save runs).
  void ApplyResults();
  // Ends the run once it has ended and no exchange is under way.
  void Finish();
  // Saves "./breaked.bin" when the run has replaced records since the last
  // save; a failed final save is shown as a message.
  void SaveWork(bool final);
  void OnSaveTimer(wxTimerEvent& event);
  void ShowProgress();
  void ShowStatus(const std::string& line);

  WindowHost& host_;
  StatusLine& status_;
  std::vector<solver::TileOutcome> pending_;  // waiting for an exchange to end
  BatchProgress progress_;
  std::chrono::steady_clock::time_point began_;
  bool ended_ = false;    // the run has ended; an exchange holds up its end
  bool dirty_ = false;    // records replaced since the run's last save
  bool saveDue_ = false;  // a save fell due during an exchange
  wxTimer saveTimer_;
  wxMenuItem* item_ = nullptr;
  BatchRequest request_;  // the dialog's last choice

  // Last: destroyed first, so the workers are stopped before the rest goes.
  BatchSearch batch_;
};

}  // namespace tb::ui
