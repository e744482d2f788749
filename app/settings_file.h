// The user's settings (the window's geometry, the dataset folder chosen
// last): the toolkit's configuration, a file under XDG's config home on
// Linux ($XDG_CONFIG_HOME, else ~/.config), the registry on Windows.
#pragma once

#include <string>

namespace tb::app {

// Makes the settings file's folder when it is missing, as on a new account
// or in a fresh container, so that the settings can be saved at all.
void PrepareSettingsFolder();

// Writes the settings now; empty when they were saved, else what failed.
// After a failure they are not written again at clean-up.
std::string SaveSettings();

}  // namespace tb::app
