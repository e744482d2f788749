#include "app/app_log.h"

#include <wx/log.h>

#include <cstdio>

namespace tb::app {

namespace {

bool exiting = false;

void WriteLine(const wxString& message) {
  std::fprintf(stderr, "tilebreaker: %s\n", message.utf8_str().data());
}

class StderrLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override {
    WriteLine(message);
  }
};

// The GUI log, except that a flush after SendLogToStderr writes the
// waiting messages to stderr instead of showing them.
class WindowLog : public wxLogGui {
 public:
  void Flush() override {
    if (!exiting) {
      wxLogGui::Flush();
      return;
    }
    for (const wxString& message : m_aMessages) WriteLine(message);
    Clear();
  }
};

}  // namespace

wxLog* AppTraits::CreateLogTarget() {
  if (exiting) return new StderrLog;
  return new WindowLog;
}

void SendLogToStderr() {
  exiting = true;
  // Replacing the target flushes the old one, which now writes to stderr.
  delete wxLog::SetActiveTarget(new StderrLog);
}

}  // namespace tb::app
