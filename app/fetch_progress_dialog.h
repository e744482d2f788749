// The first start's progress dialog ("Загрузка данных конкурса"): what the
// fetch is doing, a bar that shows the share of the step done (and pulses
// while a step has no measure), and "Отмена", which asks the fetch to stop.
// Escape and the window's close button do what "Отмена" does. The dialog
// stays until the fetch has ended, so that it never leaves a fetch still
// writing into the folder behind it.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxGauge;
class wxStaticText;

namespace tb::app {

class BackgroundFetch;

class FetchProgressDialog : public wxDialog {
 public:
  FetchProgressDialog(wxWindow* parent, BackgroundFetch& fetch);

  // Once the fetch has ended the dialog ends: ShowModal returns wxID_OK, a
  // dialog shown modeless hides.
  bool FetchEnded() const { return ended_; }

 private:
  void ShowProgress();
  void OnTimer(wxTimerEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  BackgroundFetch& fetch_;
  wxStaticText* line_ = nullptr;
  wxGauge* bar_ = nullptr;
  wxButton* stop_ = nullptr;
  wxTimer timer_;
  bool ended_ = false;
};

}  // namespace tb::app
