/*
 * Calls EnsureImageHandlers only when init_, constructed first, has started wx.
 */
#include "imaging/headless_runtime.h"

#include "imaging/image_assets.h"

namespace tb {

HeadlessRuntime::HeadlessRuntime() {
  if (init_.IsOk()) EnsureImageHandlers();
}

}  // namespace tb
