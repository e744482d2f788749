#include "app/dataset_dir_prompt.h"

#include <wx/config.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include <filesystem>

#include "app/start_options.h"

namespace tb::app {

namespace {

constexpr const char* kDatasetDirKey = "/Start/DatasetDir";

std::filesystem::path ToPath(const wxString& s) {
  return std::filesystem::path(s.utf8_string());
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
      return wxSetWorkingDirectory(remembered);
    case StartDir::Ask:
      break;
  }
  wxDirDialog dialog(nullptr, wxString::FromUTF8("Выберите папку с данными"),
                     haveRemembered ? remembered : wxGetHomeDir(),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  if (config) {
    config->Write(kDatasetDirKey, dialog.GetPath());
    config->Flush();
  }
  return wxSetWorkingDirectory(dialog.GetPath());
}

}  // namespace tb::app
