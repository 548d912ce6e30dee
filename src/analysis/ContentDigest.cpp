/*
 * Runs bytes through an incremental XXH3 state and returns the result as 16 canonical bytes;
 * ofFile feeds a whole file along the same path in reads of up to 1 MiB.
 */
#include "analysis/ContentDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vellicor {

struct ContentDigest::State {
    XXH3_state_t xxh;
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->xxh);
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::update(const uint8_t* data, size_t size) {
    XXH3_128bits_update(&state_->xxh, data, size);
    length_ += size;
}

Digest128 ContentDigest::value() const {
    XXH128_canonical_t canonical;
    // Taking the digest leaves the state unchanged, so update may still follow.
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
    Digest128 out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = canonical.digest[i];
    return out;
}

std::optional<Digest128> ContentDigest::ofFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO without a writer from hanging the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ContentDigest digest;
    std::vector<uint8_t> buffer(size_t(1) << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        digest.update(buffer.data(), size_t(n));
    }
    ::close(fd);
    // A read error drops the partial digest; an empty file, whose first read gives 0, still gets
    // one.
    if (!ok) return std::nullopt;
    return digest.value();
}

}  // namespace vellicor
