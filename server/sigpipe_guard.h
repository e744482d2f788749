// A write to a socket or pipe whose reader has gone raises SIGPIPE, whose
// default action ends the process. send() can be told not to
// (MSG_NOSIGNAL); sendfile() and write() cannot. The server's threads that
// make such writes block SIGPIPE for their whole life instead of counting
// on the process to ignore it: the write fails with EPIPE all the same,
// and the signal, raised for the thread that wrote, stays pending on that
// thread rather than reaching the process.
#pragma once

namespace tb::server {

// Blocks SIGPIPE in the calling thread (not in the process).
void BlockSigpipeInThisThread();

// Takes a SIGPIPE pending on the calling thread, after a write that failed
// with EPIPE: nothing stays pending that would end the process should the
// thread ever unblock it.
void TakePendingSigpipe();

}  // namespace tb::server
