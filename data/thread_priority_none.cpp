// A build without threads has no background thread to lower: the work runs
// on the one thread there is.
#include "data/thread_priority.h"

namespace tb {

bool LowerThisThreadsPriority() {
  return false;
}

}  // namespace tb
