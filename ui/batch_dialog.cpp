/*
 * Lets the user choose the tiles and the effort of a run, and closes with wxID_OK only once the
 * choice yields a tile list. The constructor builds the controls and presets them from the initial
 * request. The start button and the Return key both go through Accept, which reads the controls,
 * resolves the tiles against the table and stores the result for the caller. The table is held by
 * reference and read again at that point, so it must outlive the dialog.
 */
#include "ui/batch_dialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>

#include "ui/message.h"
#include "ui/ui_texts.h"

namespace tb::ui {

namespace {

// The effort the dialog offers: the search's own unit (see solver.h).
constexpr int kMaxEffort = 1000000;

// The format must take exactly one size_t. The text has to fit the buffer: a cut inside a UTF-8
// character would make FromUTF8 return an empty string.
wxString Counted(const char* format, size_t n) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, n);
  return wxString::FromUTF8(buf);
}

}  // namespace

BatchDialog::BatchDialog(wxWindow* parent, const RecordTable& table, const BatchRequest& initial)
    : wxDialog(parent, wxID_ANY, Utf8(text::kBatchTitle)), table_(table), request_(initial) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, Utf8(text::kBatchTiles)), 0, wxALL, 8);

  // wxRB_GROUP opens the group and the three buttons created after it join it, so setting one
  // clears the others. The creation order therefore matters.
  all_ = new wxRadioButton(this, wxID_ANY,
                           Counted(text::kBatchAllFormat, CountChoice(TileChoice::All, table)),
                           wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  unexplained_ = new wxRadioButton(
      this, wxID_ANY,
      Counted(text::kBatchUnexplainedFormat, CountChoice(TileChoice::Unexplained, table)));
  notExact_ = new wxRadioButton(
      this, wxID_ANY,
      Counted(text::kBatchNotExactFormat, CountChoice(TileChoice::NotExact, table)));
  list_ = new wxRadioButton(this, wxID_ANY, Utf8(text::kBatchList));
  // The initial list is set here, before the text handler is bound below, so filling it in does
  // not select the list choice.
  listText_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(initial.list));
  listText_->SetHint(Utf8(text::kBatchListHint));
  for (wxRadioButton* b : {all_, unexplained_, notExact_})
    top->Add(b, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
  auto* listRow = new wxBoxSizer(wxHORIZONTAL);
  listRow->Add(list_, 0, wxALIGN_CENTER_VERTICAL);
  listRow->Add(listText_, 1, wxLEFT | wxEXPAND, 6);
  top->Add(listRow, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
  // Typing a list chooses it.
  listText_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { list_->SetValue(true); });

  switch (initial.choice) {
    case TileChoice::All:
      all_->SetValue(true);
      break;
    case TileChoice::Unexplained:
      unexplained_->SetValue(true);
      break;
    case TileChoice::NotExact:
      notExact_->SetValue(true);
      break;
    case TileChoice::List:
      list_->SetValue(true);
      break;
  }

  auto* effortRow = new wxBoxSizer(wxHORIZONTAL);
  effortRow->Add(new wxStaticText(this, wxID_ANY, Utf8(text::kBatchEffort)), 0,
                 wxALIGN_CENTER_VERTICAL);
  // The limit is applied while the effort is still unsigned: 3000000000 becomes 1000000, where a
  // plain conversion to int could turn negative.
  effort_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxSP_ARROW_KEYS, 1, kMaxEffort,
                           int(std::min<uint32_t>(initial.effort, kMaxEffort)));
  effortRow->Add(effort_, 0, wxLEFT, 6);
  top->Add(effortRow, 0, wxALL, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* start = new wxButton(this, wxID_OK, Utf8(text::kBatchStart));
  auto* cancel = new wxButton(this, wxID_CANCEL, Utf8(text::kBatchCancel));
  buttons->Add(start, 0);
  buttons->Add(cancel, 0, wxLEFT, 8);
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
  start->SetDefault();
  start->Bind(wxEVT_BUTTON, &BatchDialog::OnStart, this);
  // Return starts the run whichever control has the focus, a half-typed
  // effort included.
  Bind(wxEVT_CHAR_HOOK, &BatchDialog::OnCharHook, this);

  SetSizerAndFit(top);
  CentreOnParent();
  // Typing goes straight into the list (which chooses it); Return alone
  // takes the choice shown.
  listText_->SetFocus();
  listText_->SelectAll();
}

bool BatchDialog::Accept() {
  BatchRequest r;
  // Not exact is the fallback when none of the other three buttons is set.
  r.choice = all_->GetValue()           ? TileChoice::All
             : unexplained_->GetValue() ? TileChoice::Unexplained
             : list_->GetValue()        ? TileChoice::List
                                        : TileChoice::NotExact;
  r.list = listText_->GetValue().utf8_string();
  // A typed number from 1 to kMaxEffort is taken as it stands; text such as "abc" or "0" falls
  // back to the control's own value.
  long effort = 0;
  // The text as typed, which the spin control may not have taken in yet.
  if (!effort_->GetTextValue().ToLong(&effort) || effort < 1 || effort > kMaxEffort)
    effort = effort_->GetValue();
  r.effort = uint32_t(effort);
  // Only a failed parse refuses. A choice that matches no record succeeds with an empty tile list.
  auto tiles = ChosenTiles(r, table_);
  if (!tiles) {
    ShowMessage(Utf8(text::kBatchListRefused));
    listText_->SetFocus();
    return false;
  }
  // The members change only after the tiles are known, so a refused list leaves the earlier
  // request and tiles in place.
  request_ = r;
  tiles_ = std::move(tiles).value();
  return true;
}

// The event is not skipped, so the toolkit's own handling of wxID_OK cannot close the dialog after
// a refusal.
void BatchDialog::OnStart(wxCommandEvent&) {
  if (Accept()) EndModal(wxID_OK);
}

void BatchDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
    if (Accept()) EndModal(wxID_OK);
    // The key is consumed even when the list was refused; passed on, it could also press the
    // default button and bring the message up again.
    return;
  }
  // Other keys, and Return with a modifier, go on to the focused control.
  event.Skip();
}

}  // namespace tb::ui
