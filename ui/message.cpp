/*
 * One function-local static sink, built on first use, decides whether a message goes to a callback
 * or a modal box.
 */
#include "ui/message.h"

#include <wx/msgdlg.h>

#include <utility>

namespace tb::ui {

namespace {
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
}  // namespace

void ShowMessage(const wxString& text) {
  if (Sink()) {
    Sink()(text);
    return;
  }
  wxMessageBox(text, "Message", wxOK | wxCENTRE);
}

void SetMessageSink(MessageSink sink) {
  Sink() = std::move(sink);
}

}  // namespace tb::ui
