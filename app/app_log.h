// Where the window program's log messages go. While the window lives they
// are the toolkit's GUI log: gathered, then shown in a dialog at the next
// idle time (an image that cannot be loaded, say). Once the main loop has
// ended no dialog can be shown any more (at clean-up the application object
// is destroyed before the last log flush), so from then on every message,
// including any still waiting, is one line on stderr.
#pragma once

#include <wx/apptrait.h>

namespace tb::app {

// The application's traits: the toolkit's GUI ones, with the log above.
class AppTraits : public wxGUIAppTraits {
 public:
  wxLog* CreateLogTarget() override;
};

// From now on log messages go to stderr, those still waiting first. Called
// when the main loop has ended, while the application still exists.
void SendLogToStderr();

}  // namespace tb::app
