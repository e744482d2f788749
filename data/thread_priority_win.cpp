/*
 * Lowers the calling thread through its pseudo-handle, which needs no closing.
 */
#include <windows.h>

#include "data/thread_priority.h"

namespace tb {

bool LowerThisThreadsPriority() {
  return ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0;
}

}  // namespace tb
