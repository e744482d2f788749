// --choose-dir at start-up: moves to the folder chosen last time, or asks
// for one with the toolkit's folder dialog and remembers it in the user's
// configuration (the toolkit's, as the window's size and place:
// $XDG_CONFIG_HOME/tilebreaker.conf, by default ~/.config/tilebreaker.conf).
#pragma once

namespace tb::app {

// Needs the GUI library running, with the application's name and the XDG
// file layout set. False when the user cancelled the dialog
// or the folder cannot be entered: the program then ends.
bool EnterChosenDatasetDir();

}  // namespace tb::app
