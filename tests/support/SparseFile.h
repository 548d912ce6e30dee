// Large files without the disk space: pieces written at their offsets into a sparse file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/ReadCounter.h"

namespace vellicor::test {

// A file of `size` bytes, zeros except for `pieces` (offset, bytes); false when the file
// system cannot hold it as a sparse file.
inline bool writeSparseFile(const std::string& path, uint64_t size,
                            const std::vector<std::pair<uint64_t, std::vector<uint8_t>>>& pieces) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, off_t(size)) == 0;
    for (const auto& [offset, bytes] : pieces)
        ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

}  // namespace vellicor::test
