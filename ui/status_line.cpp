#include "ui/status_line.h"

#include <wx/frame.h>
#include <wx/statusbr.h>

namespace tb::ui {

StatusLine::StatusLine(WindowHost& host) : host_(host) {
  wxStatusBar* bar = host_.Window()->CreateStatusBar(kStatusFieldCount);
  int widths[kStatusFieldCount] = {};
  for (int i = 0; i < kStatusFieldCount; ++i) {
    const auto widest = WidestStatusText(StatusField(i));
    widths[i] = widest
                    ? bar->GetTextExtent(wxString::FromUTF8(*widest)).x + 2 * bar->GetBorderX() + 12
                    : -1;
  }
  bar->SetStatusWidths(kStatusFieldCount, widths);
}

void StatusLine::Show(StatusField field, const std::string& text) {
  if (wxStatusBar* bar = host_.Window()->GetStatusBar())
    bar->SetStatusText(wxString::FromUTF8(text), field);
}

void StatusLine::RecordsChanged() {
  const RecordTable& table = host_.Records();
  for (int i = 0; i < kStatusFieldCount; ++i)
    if (const auto text = RecordStatusText(StatusField(i), table, host_.Tile(), host_.Suspicions()))
      Show(StatusField(i), *text);
}

void StatusLine::SuspicionsChanged() {
  RecordsChanged();
}

}  // namespace tb::ui
