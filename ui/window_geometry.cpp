/*
 * Hands the window to wxWidgets' persistence manager.
 */
#include "ui/window_geometry.h"

#include <wx/persist/toplevel.h>

namespace tb::ui {

bool RememberGeometry(wxTopLevelWindow* window) {
  // Changing this name abandons previously saved geometry.
  return wxPersistentRegisterAndRestore(window, "main");
}

}  // namespace tb::ui
