// Background work at a lower priority than the threads a person waits
// for, one file per system: thread_priority_posix.cpp (the thread's own
// nice value on Linux), thread_priority_win.cpp (below-normal priority) and
// thread_priority_none.cpp (a build without threads).
#pragma once

namespace tb {

// Lowers the calling thread's priority below the process's other threads,
// so that a window (and the display it draws on) gets the processor first
// whenever it has work. False when the system refused; the thread then
// runs on as it was.
bool LowerThisThreadsPriority();

}  // namespace tb
