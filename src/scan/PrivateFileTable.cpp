#include "scan/PrivateFileTable.h"

#include <sched.h>
#include <unistd.h>

#include <climits>

// ThreadSanitizer follows descriptors by number for the whole process: one number open in
// two tables at once would look to it like a race, so its builds keep the shared table.
#if defined(__SANITIZE_THREAD__)
#define VELLICOR_SHARED_FILE_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELLICOR_SHARED_FILE_TABLE 1
#endif
#endif

namespace vellicor {

bool usePrivateFileTable() {
#ifdef VELLICOR_SHARED_FILE_TABLE
    return false;
#else
    // The copy must be emptied, or it would hold the process's files open (and their
    // locks taken) until the thread is gone, which is after it has been joined: so only
    // where the system can close a range of descriptors (an empty range is a probe).
    if (::close_range(UINT_MAX, UINT_MAX, 0) != 0) return false;
    if (::unshare(CLONE_FILES) != 0) return false;
    ::close_range(3, UINT_MAX, 0);
    return true;
#endif
}

}  // namespace vellicor
