// What tells a file apart from its earlier self without reading it: the device and inode it
// lives on, its size and its modification and change times to the nanosecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellicor {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;

    // The item at `path`, links followed as the analysis follows them; none when it cannot
    // be asked about.
    static std::optional<FileIdentity> of(const std::string& path);

    bool operator==(const FileIdentity&) const = default;
    // Everything but the change time, which a write moves and so does `touch -r` putting
    // the modification time back: what the content's digest is kept against.
    bool sameButChangeTime(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               mtimeNs == other.mtimeNs;
    }
};

}  // namespace vellicor
