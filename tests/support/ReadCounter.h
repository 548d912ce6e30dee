// The kernel's counts of what this process has read (read and pread calls alike), for
// tests that show how little of a large file an analysis reads. 0 where /proc/self/io is
// missing.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace vellicor::test {

inline uint64_t ioCount(const std::string& name) {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == name) return value;
    return 0;
}

// Bytes read so far.
inline uint64_t bytesReadSoFar() {
    return ioCount("rchar:");
}

// Read system calls made so far.
inline uint64_t readCallsSoFar() {
    return ioCount("syscr:");
}

}  // namespace vellicor::test
