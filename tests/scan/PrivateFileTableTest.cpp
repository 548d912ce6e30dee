// A thread's own file table holds none of the process's files but the standard streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "scan/PrivateFileTable.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(PrivateFileTable, HoldsNoFileOfTheProcessOpen) {
    test::TempDir dir;
    const std::string path = dir.write("locked", "x");
    const int shared = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(shared, 3);
    ASSERT_EQ(::flock(shared, LOCK_EX | LOCK_NB), 0);
    bool privateTable = false, sharedSeen = true, streamsSeen = false;
    std::thread([&] {
        privateTable = usePrivateFileTable();
        sharedSeen = isOpen(shared);
        streamsSeen = isOpen(2);
    }).join();
    if (!privateTable) {
        ::close(shared);
        GTEST_SKIP() << "no private file table on this system or build";
    }
    EXPECT_FALSE(sharedSeen);
    EXPECT_TRUE(streamsSeen);
    // Closed here, the lock is gone at once: no copy in the thread's table kept it.
    ::close(shared);
    const int again = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0);
    ::close(again);
}

}  // namespace
}  // namespace vellicor
