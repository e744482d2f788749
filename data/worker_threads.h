// How many worker threads a parallel job runs on.
#pragma once

namespace tb {

// `threads`, or one per core when it is 0; never more than 256.
unsigned WorkerCount(unsigned threads);

}  // namespace tb
