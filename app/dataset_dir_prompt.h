// --choose-dir at start-up: moves to the folder chosen last time, or asks
// ("Данные конкурса") for a folder that holds the data, or for a server
// to download it from into a folder of the user's, and remembers the
// folder in the user's configuration (the toolkit's, as the window's size
// and place: $XDG_CONFIG_HOME/tilebreaker.conf, by default
// ~/.config/tilebreaker.conf).
#pragma once

namespace tb::app {

// Needs the GUI library running, with the application's name and the XDG
// file layout set. False when the user chose "Выход" or the folder cannot
// be entered: the program then ends.
bool EnterChosenDatasetDir();

}  // namespace tb::app
