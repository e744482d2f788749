/*
 * Settles the working folder before the main window is built, through modal dialogs shown one
 * after another. EnterChosenDatasetDir stays where it is or goes to the remembered folder when
 * DecideStartDir says so; otherwise it loops over a choice of picking a folder, downloading the
 * data or leaving. The dialog helpers return only what the user chose, and the download holds the
 * loop until its worker thread has ended. A folder picked or filled is entered and stored under
 * one configuration key, which the next start reads.
 */
#include "app/dataset_dir_prompt.h"

#include <wx/button.h>
#include <wx/config.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <filesystem>
#include <optional>

#include "app/background_fetch.h"
#include "app/fetch_progress_dialog.h"
#include "app/first_start.h"
#include "app/start_options.h"
#include "data/path_text.h"

namespace tb::app {

namespace {

constexpr const char* kDatasetDirKey = "/Start/DatasetDir";

std::filesystem::path ToPath(const wxString& s) {
  return std::filesystem::path(s.utf8_string());
}

wxString U(const char* s) {
  return wxString::FromUTF8(s);
}
wxString U(const std::string& s) {
  return wxString::FromUTF8(s);
}

void Tell(const std::string& message) {
  wxMessageBox(U(message), U(text::kDataTitle), wxOK | wxCENTRE);
}

// Goes to `dir` and remembers it for the next --choose-dir.
bool EnterAndRemember(const wxString& dir) {
  // Entered before it is stored, so a folder that cannot be entered never replaces the one
  // remembered earlier. Without a configuration object the move still counts as done.
  if (!wxSetWorkingDirectory(dir)) return false;
  if (wxConfigBase* config = wxConfigBase::Get()) {
    config->Write(kDatasetDirKey, dir);
    config->Flush();
  }
  return true;
}

enum class DataChoice { Folder, Download, Exit };

// "Данные конкурса": one button per way on.
DataChoice AskDataChoice() {
  // Numbered above wxID_HIGHEST so that the ids cannot clash with the toolkit's stock ones.
  enum { kFolder = wxID_HIGHEST + 1, kDownload, kExit };
  wxDialog dialog(nullptr, wxID_ANY, U(text::kDataTitle));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&dialog, wxID_ANY, U(text::kDataQuestion)), 0, wxALL, 12);
  wxButton* first = nullptr;
  for (auto [id, label] :
       {std::pair{int(kFolder), text::kChooseFolder}, std::pair{int(kDownload), text::kDownload},
        std::pair{int(kExit), text::kExit}}) {
    auto* button = new wxButton(&dialog, id, U(label));
    // Each handler copies its own button's id and ends the dialog with it, so ShowModal below
    // returns the id that the switch tests. The named copy is needed because a structured binding
    // cannot be captured directly before C++20.
    button->Bind(wxEVT_BUTTON, [&dialog, id = id](wxCommandEvent&) { dialog.EndModal(id); });
    column->Add(button, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    if (!first) first = button;
  }
  dialog.SetEscapeId(kExit);
  dialog.SetSizerAndFit(column);
  dialog.Centre();
  first->SetFocus();
  switch (dialog.ShowModal()) {
    case kFolder:
      return DataChoice::Folder;
    case kDownload:
      return DataChoice::Download;
    // Any result but the two ways on counts as Exit, so closing the dialog without choosing also
    // ends the start.
    default:
      return DataChoice::Exit;
  }
}

// The server's address and the folder for the data; nothing when cancelled.
std::optional<FetchForm> AskFetchForm(const FetchForm& initial) {
  wxDialog dialog(nullptr, wxID_ANY, U(text::kDownloadTitle));
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&dialog, wxID_ANY, U(text::kServerLabel)), 0,
              wxLEFT | wxRIGHT | wxTOP, 12);
  auto* address = new wxTextCtrl(&dialog, wxID_ANY, U(initial.address));
  column->Add(address, 0, wxEXPAND | wxALL, 12);
  column->Add(new wxStaticText(&dialog, wxID_ANY, U(text::kFolderLabel)), 0, wxLEFT | wxRIGHT, 12);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* folder =
      new wxTextCtrl(&dialog, wxID_ANY, U(initial.folder), wxDefaultPosition, wxSize(420, -1));
  auto* browse = new wxButton(&dialog, wxID_ANY, U(text::kBrowse));
  row->Add(folder, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(browse, 0, wxLEFT, 6);
  column->Add(row, 0, wxEXPAND | wxALL, 12);
  auto* buttons = new wxStdDialogButtonSizer;
  auto* start = new wxButton(&dialog, wxID_OK, U(text::kStart));
  start->SetDefault();
  buttons->AddButton(start);
  buttons->AddButton(new wxButton(&dialog, wxID_CANCEL, U(text::kCancel)));
  // Realize places the buttons in the platform's order by their ids, so it must follow both
  // AddButton calls.
  buttons->Realize();
  column->Add(buttons, 0, wxEXPAND | wxALL, 12);

  browse->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    wxDirDialog pick(&dialog, U(text::kFolderLabel), folder->GetValue(), wxDD_DEFAULT_STYLE);
    if (pick.ShowModal() == wxID_OK) folder->SetValue(pick.GetPath());
  });
  // Filled by the start handler and read after ShowModal. The handlers may hold references to
  // these locals because they run while the modal loop keeps this function on the stack.
  FetchForm form;
  // Takes the place of the dialog's own wxID_OK handling, since the event is not skipped. A form
  // with a problem therefore leaves the dialog open with the typed text intact, and wxID_OK is
  // returned only for a form that passed the check.
  start->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    form.address = address->GetValue().Strip(wxString::both).utf8_string();
    form.folder = folder->GetValue().Strip(wxString::both).utf8_string();
    if (auto problem = CheckFetchForm(form)) {
      wxMessageBox(U(*problem), U(text::kDownloadTitle), wxOK | wxCENTRE, &dialog);
      return;
    }
    dialog.EndModal(wxID_OK);
  });
  dialog.SetSizerAndFit(column);
  dialog.Centre();
  address->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return form;
}

// Runs the fetch on a thread of its own while the progress dialog shows how
// it goes; the dialog's button stops it.
Result<dataset::FetchReport> FetchWithProgress(const FetchForm& form) {
  dataset::FetchOptions options;
  options.address = form.address;
  options.dir = PathFromUtf8(form.folder);
  // Declared before the dialog, which keeps a reference to it and polls it from a timer;
  // destruction in reverse order removes the dialog first.
  BackgroundFetch fetch(std::move(options));
  FetchProgressDialog dialog(nullptr, fetch);
  dialog.ShowModal();
  return fetch.Outcome();
}

}  // namespace

bool EnterChosenDatasetDir() {
  wxConfigBase* config = wxConfigBase::Get();
  wxString remembered;
  const bool haveRemembered =
      config && config->Read(kDatasetDirKey, &remembered) && !remembered.empty();
  switch (
      DecideStartDir(true, HoldsDataset("."), haveRemembered && HoldsDataset(ToPath(remembered)))) {
    case StartDir::Current:
      return true;
    case StartDir::Remembered:
      // Nothing is written here, as the key already holds this folder. A failure to enter it
      // returns false without asking for another.
      return wxSetWorkingDirectory(remembered);
    case StartDir::Ask:
      break;
  }
  // Lives outside the loop so that what the user typed comes back when the download is offered
  // again. Cancelling either the folder dialog or the form leads back to the choice.
  FetchForm form;
  form.address = PrefilledAddress(".");
  form.folder = PathText(DefaultFetchFolder(ToPath(wxStandardPaths::Get().GetDocumentsDir())));
  for (;;) {
    switch (AskDataChoice()) {
      case DataChoice::Exit:
        return false;
      case DataChoice::Folder: {
        wxDirDialog dialog(nullptr, U(text::kChooseFolderTitle),
                           haveRemembered ? remembered : wxGetHomeDir(),
                           wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (dialog.ShowModal() == wxID_OK) return EnterAndRemember(dialog.GetPath());
        break;
      }
      case DataChoice::Download: {
        auto asked = AskFetchForm(form);
        if (!asked) break;
        form = *asked;  // shown again after a failure or a stop
        auto fetched = FetchWithProgress(form);
        if (fetched) return EnterAndRemember(U(form.folder));
        // Cancelled is told apart here because FetchFailureText has no case for it and would
        // report that the folder could not be written.
        Tell(fetched.error() == Error::Cancelled ? std::string(text::kStopped)
                                                 : FetchFailureText(fetched.failure()));
        break;
      }
    }
  }
}

}  // namespace tb::app
