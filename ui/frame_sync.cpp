// The save command and the exchanges with the contest server.
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include "data/local_files.h"
#include "data/record_table.h"
#include "sync/sync_client.h"
#include "ui/breaker_frame.h"
#include "ui/message.h"
#include "ui/ui_texts.h"

namespace text = tb::ui::text;
using tb::ui::ShowMessage;
using tb::ui::Utf8;

namespace {

// The window's events while an exchange waits: only window, input and
// timer events, no idle processing, so a frame closed meanwhile is deleted
// only after the exchange has returned to it.
void DispatchWindowEvents() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT | wxEVT_CATEGORY_TIMER);
}

// While a save's exchange waits, the window goes on handling events, so
// the save button could start a second save inside the first. The button
// is disabled for the exchange, and a save asked for meanwhile (by any
// other way) returns at once. The other commands go on working.
class SaveButtonDisabled {
 public:
  explicit SaveButtonDisabled(wxWindow* frame)
      : button_(wxWindow::FindWindowByLabel(Utf8(text::kSave), frame)) {
    if (button_) button_->Disable();
  }
  ~SaveButtonDisabled() {
    if (button_) button_->Enable();
  }
  SaveButtonDisabled(const SaveButtonDisabled&) = delete;
  SaveButtonDisabled& operator=(const SaveButtonDisabled&) = delete;

 private:
  wxWindow* button_;
};

}  // namespace

// Writes both local files, then uploads and downloads. A failed local save
// leaves the old files as they were and says so; the exchange still runs,
// since the server keeps a copy of the work. The view is not refreshed.
void BreakerFrame::SaveAndSync() {
  if (saveInProgress_) return;
  saveInProgress_ = true;
  {
    SaveButtonDisabled guard(this);
    const std::filesystem::path dir = ".";
    auto records = tb::SaveRecordTable(dir, RecordTable);
    auto last = tb::SaveLastTile(dir, CurrentTile);
    if (!records || !last) {
      const tb::Failure& f = !records ? records.failure() : last.failure();
      ShowMessage(Utf8(text::kSaveFailed) + "\n" + Utf8(tb::to_string(f).c_str()));
    }
    UploadRecords();
    DownloadAndMerge(tb::sync::WaitMode::DispatchEvents(DispatchWindowEvents));
  }
  saveInProgress_ = false;
  // What finished during the exchange was held back until now.
  parts_.ExchangeEnded();
  RecordsChanged();
  // The save does not refresh, and the click left the focus on the button:
  // the keys go back to KeyPanel.
  KeyPanel->SetFocus();
}

void BreakerFrame::UploadRecords() {
  auto status = tb::sync::UploadRecords(tb::sync::ServerAddress(), ContributorUuid, RecordTable,
                                        tb::sync::WaitMode::DispatchEvents(DispatchWindowEvents));
  if (!status) ShowMessage(Utf8(text::kUploadFailed));
}

// The server's record replaces a local one only when its score is lower.
// A failed download changes no record.
void BreakerFrame::DownloadAndMerge(tb::sync::WaitMode mode) {
  auto downloaded = tb::sync::DownloadRecords(tb::sync::ServerAddress(), mode);
  if (!downloaded) {
    ShowMessage(Utf8(text::kDownloadFailed));
    return;
  }
  const std::vector<uint32_t> replaced = tb::MergeRecordTable(RecordTable, downloaded.value());
  RecordsReplaced(replaced);
}
