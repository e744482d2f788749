// The main window's size and position between runs, kept in the toolkit's
// configuration in the user's config directory (never in the dataset
// folder).
#pragma once

class wxTopLevelWindow;

namespace tb::ui {

// Restores the geometry saved by an earlier run and saves it again when the
// window is destroyed. False on a first start: the window keeps the size
// and place it has.
bool RememberGeometry(wxTopLevelWindow* window);

}  // namespace tb::ui
