// The main window's status bar: its fields (ui/status_fields.h) as wide as
// their longest texts, the fields that follow the records (and the
// measures of a wrong breakdown) brought up to date whenever they change,
// and the other fields' news as the window's parts give it.
#pragma once

#include <string>

#include "ui/status_fields.h"
#include "ui/window_host.h"
#include "ui/window_part.h"

namespace tb::ui {

class StatusLine final : public WindowPart {
 public:
  // Makes the window's status bar.
  explicit StatusLine(WindowHost& host);

  // Shows `text` (UTF-8) in the field.
  void Show(StatusField field, const std::string& text);

  void RecordsChanged() override;
  void SuspicionsChanged() override;

 private:
  WindowHost& host_;
};

}  // namespace tb::ui
