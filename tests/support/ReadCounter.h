// The kernel's count of bytes this process has read (read and pread), for tests that show
// how little of a large file an analysis reads. 0 where /proc/self/io is missing.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace vellicor::test {

inline uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

}  // namespace vellicor::test
