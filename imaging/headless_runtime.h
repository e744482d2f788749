// Initialises the GUI library's non-GUI parts for a console program (the
// command line tool, the server, the tests): wx base and the image handlers.
// No display is needed.
#pragma once

#include <wx/init.h>

namespace tb {

class HeadlessRuntime {
 public:
  HeadlessRuntime();
  bool ok() const { return init_.IsOk(); }

 private:
  wxInitializer init_;
};

}  // namespace tb
