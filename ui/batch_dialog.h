// The dialog of "Подобрать для всех…": which tiles to search (all, those
// without a breakdown, those not exact, or a typed list) and the effort.
// The list field has the focus, so typing a list chooses it. Return (or
// "Начать") takes what the dialog shows; a list that does not parse is
// refused with a message and the dialog stays open.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <vector>

#include "data/record_table.h"
#include "ui/batch_choice.h"

class wxRadioButton;
class wxSpinCtrl;
class wxTextCtrl;

namespace tb::ui {

class BatchDialog : public wxDialog {
 public:
  // Starts from `initial`; the counts of the choices come from `table`.
  BatchDialog(wxWindow* parent, const RecordTable& table, const BatchRequest& initial);

  // After wxID_OK: what the dialog showed, and the tiles it names.
  const BatchRequest& Request() const { return request_; }
  const std::vector<uint32_t>& Tiles() const { return tiles_; }

 private:
  void OnStart(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);
  // Reads the controls; false (and a message) when the list is refused.
  bool Accept();

  const RecordTable& table_;
  wxRadioButton* all_ = nullptr;
  wxRadioButton* unexplained_ = nullptr;
  wxRadioButton* notExact_ = nullptr;
  wxRadioButton* list_ = nullptr;
  wxTextCtrl* listText_ = nullptr;
  wxSpinCtrl* effort_ = nullptr;
  BatchRequest request_;
  std::vector<uint32_t> tiles_;
};

}  // namespace tb::ui
