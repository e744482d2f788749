#include "app/settings_file.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <string>

namespace tb::app {

void PrepareSettingsFolder() {
  // Only a file configuration has a folder (the registry has none).
  if (!dynamic_cast<wxFileConfig*>(wxConfigBase::Get())) return;
  const wxFileName file =
      wxFileConfig::GetLocalFile(wxTheApp->GetAppName(), wxCONFIG_USE_LOCAL_FILE);
  // A folder that cannot be made is reported by the save at exit, on
  // stderr, not in a dialog now.
  wxLogNull quiet;
  if (!wxFileName::DirExists(file.GetPath()))
    wxFileName::Mkdir(file.GetPath(), 0700, wxPATH_MKDIR_FULL);
}

std::string SaveSettings() {
  wxConfigBase* config = wxConfigBase::Get(false);
  if (!config) return {};
  bool saved = false;
  {
    wxLogNull quiet;  // the toolkit's reasons say less than the file's name
    saved = config->Flush();
  }
  if (saved) return {};
  auto* file = dynamic_cast<wxFileConfig*>(config);
  if (!file) return "the settings were not saved";
  // Not tried once more when the configuration object is deleted.
  file->DisableAutoSave();
  return "the settings were not saved to " +
         wxFileConfig::GetLocalFile(wxTheApp->GetAppName(), wxCONFIG_USE_LOCAL_FILE)
             .GetFullPath()
             .utf8_string();
}

}  // namespace tb::app
