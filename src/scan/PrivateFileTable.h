// A thread's own table of open files. Every open and close takes the lock of the file
// table it allocates in; threads share their process's table, so many threads opening
// small files one after another spend their time spinning on that one lock. A thread
// that opens and closes only its own files can take a table of its own instead.
#pragma once

namespace vellicor {

// Gives the calling thread a file table of its own, holding only the standard streams
// (the other descriptors of the process are closed in it, so that the thread keeps no
// log, lock or pipe open behind the process's back). A descriptor the thread opens
// afterwards means nothing to any other thread: it must close everything it opens
// before it ends, and pass no descriptor on. False when the thread keeps sharing the
// process's table.
bool usePrivateFileTable();

}  // namespace vellicor
