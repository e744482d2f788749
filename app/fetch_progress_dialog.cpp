#include "app/fetch_progress_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/background_fetch.h"
#include "app/first_start.h"

namespace tb::app {

namespace {

constexpr int kTickMs = 50;      // how often the dialog looks at the fetch
constexpr int kLineWidth = 460;  // room for the longest line without resizing

wxString U(const char* s) {
  return wxString::FromUTF8(s);
}

}  // namespace

FetchProgressDialog::FetchProgressDialog(wxWindow* parent, BackgroundFetch& fetch)
    : wxDialog(parent, wxID_ANY, U(text::kProgressTitle)), fetch_(fetch), timer_(this) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  line_ = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(fetch_.Line().text),
                           wxDefaultPosition, wxSize(kLineWidth, -1), wxST_NO_AUTORESIZE);
  column->Add(line_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
  bar_ = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(kLineWidth, -1));
  column->Add(bar_, 0, wxEXPAND | wxALL, 12);
  // The toolkit's own Cancel button would take the toolkit's English label.
  stop_ = new wxButton(this, wxID_CANCEL, U(text::kCancel));
  column->Add(stop_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  SetSizerAndFit(column);
  Centre();

  // Handled here, not by the dialog's own wxID_CANCEL handling, which
  // would end the dialog while the fetch still runs.
  stop_->Bind(wxEVT_BUTTON, &FetchProgressDialog::OnStop, this);
  Bind(wxEVT_CLOSE_WINDOW, &FetchProgressDialog::OnClose, this);
  Bind(wxEVT_TIMER, &FetchProgressDialog::OnTimer, this);
  ShowProgress();
  timer_.Start(kTickMs);
}

void FetchProgressDialog::ShowProgress() {
  const ProgressLine line = fetch_.Line();
  const wxString text = wxString::FromUTF8(line.text);
  if (line_->GetLabel() != text) line_->SetLabel(text);
  if (line.percent >= 0)
    bar_->SetValue(std::clamp(line.percent, 0, 100));
  else
    bar_->Pulse();
}

void FetchProgressDialog::OnTimer(wxTimerEvent&) {
  if (!fetch_.Ended()) {
    ShowProgress();
    return;
  }
  timer_.Stop();
  ended_ = true;
  if (IsModal())
    EndModal(wxID_OK);
  else
    Hide();
}

void FetchProgressDialog::OnStop(wxCommandEvent&) {
  fetch_.Stop();
  stop_->Disable();
}

void FetchProgressDialog::OnClose(wxCloseEvent& event) {
  if (!ended_) {
    fetch_.Stop();
    stop_->Disable();
    if (event.CanVeto()) {
      event.Veto();
      return;
    }
  }
  event.Skip();
}

}  // namespace tb::app
