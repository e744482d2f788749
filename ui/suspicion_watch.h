// How likely each tile's breakdown is wrong, kept up to date for the
// window (the overview's order "сначала подозрительные" and filter "нужен
// человек", the status bar's count): every tile is measured once after
// start-up, and again whenever its record changes (an edit, a search's
// result, a merge), on workers below the window's priority
// (ui/suspicion_scan.h). The measures go into the window's TileSuspicions
// as they arrive, and the window tells its parts (SuspicionsChanged).
#pragma once

#include <wx/event.h>

#include <memory>

#include "ui/suspicion_scan.h"
#include "ui/tile_suspicions.h"
#include "ui/window_host.h"
#include "ui/window_part.h"

namespace tb::ui {

class SuspicionWatch : public wxEvtHandler, public WindowPart {
 public:
  // Sends every tile to be measured. `known` is the window's, and outlives
  // the watch. `threads`: workers (0: one per core).
  SuspicionWatch(WindowHost& host, TileSuspicions& known, unsigned threads = 0);
  // The workers finish the tile in hand and stop, before what they read
  // goes with the window.
  ~SuspicionWatch() override;
  SuspicionWatch(const SuspicionWatch&) = delete;
  SuspicionWatch& operator=(const SuspicionWatch&) = delete;

  // Waits until every tile sent has been measured and takes the measures
  // in (for tests and benchmarks).
  void WaitForMeasures();

  void RecordsChanged() override;

 private:
  // Sends the tiles whose records changed.
  void AskChanged(bool first);
  // The workers' verdicts, on the GUI thread.
  void OnReady();

  WindowHost& host_;
  TileSuspicions& known_;
  // Last: destroyed first, so the workers stop before the rest goes.
  std::unique_ptr<SuspicionScan> scan_;
};

}  // namespace tb::ui
