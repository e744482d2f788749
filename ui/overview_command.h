// "Обзор тайлов" (Переход, Ctrl+T): opens the overview window, or brings
// the open one forward. A tile opened from it is a tile change of the main
// window, which comes forward; the overview stays open and follows the
// records, and the measures of a wrong breakdown, as they change. It reads the main window's
// records, so it goes at once when the main window does.
#pragma once

#include <wx/event.h>
#include <wx/weakref.h>

#include "ui/overview_frame.h"
#include "ui/window_host.h"
#include "ui/window_menu.h"
#include "ui/window_part.h"

namespace tb::ui {

class OverviewCommand : public wxEvtHandler, public WindowPart {
 public:
  OverviewCommand(WindowHost& host, WindowMenu& menu);
  // Closes the open overview at once.
  ~OverviewCommand() override;
  OverviewCommand(const OverviewCommand&) = delete;
  OverviewCommand& operator=(const OverviewCommand&) = delete;

  void Show();
  // The open overview, or null.
  OverviewFrame* Window() const { return overview_.get(); }

  void RecordsChanged() override;
  void SuspicionsChanged() override;

 private:
  void OnOverview(wxCommandEvent& event);

  WindowHost& host_;
  // A window of its own; null once it is closed.
  wxWeakRef<OverviewFrame> overview_;
};

}  // namespace tb::ui
