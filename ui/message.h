// The one place where failures and notices become modal message boxes:
// caption "Message", an OK button, centred, no parent window. The caller
// goes on once the user has pressed OK.
#pragma once

#include <wx/string.h>

#include <functional>

namespace tb::ui {

// A UTF-8 literal as the library's string.
inline wxString Utf8(const char* text) {
  return wxString::FromUTF8(text);
}

void ShowMessage(const wxString& text);

// Tests route the messages to a sink instead of a modal box; an empty sink
// brings the boxes back.
using MessageSink = std::function<void(const wxString&)>;
void SetMessageSink(MessageSink sink);

}  // namespace tb::ui
