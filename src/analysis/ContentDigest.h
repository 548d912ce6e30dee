// XXH3-128 digest of a file's whole content, fed in order as the bytes pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vellicor {

using Digest128 = std::array<uint8_t, 16>;  // the canonical (big-endian) form

class ContentDigest {
  public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    // The next `size` bytes of the content.
    void update(const uint8_t* data, size_t size);
    uint64_t length() const { return length_; }
    Digest128 value() const;

    // Whether a tap on a file's reads may read, on its own, every byte those reads skip.
    // Off, it reads only small gaps (a header, a trailing tag: at most a quarter of the
    // file or 1 MiB) and gives the digest up beyond that, so that a deep check that skips
    // the samples is not made to read them all for a digest nobody asked for.
    void setFillsEveryGap(bool on) { fillsEveryGap_ = on; }
    bool fillsEveryGap() const { return fillsEveryGap_; }

    // The digest of the whole file at `path`, read once from start to end; none when it
    // cannot be read.
    static std::optional<Digest128> ofFile(const std::string& path);

  private:
    struct State;
    std::unique_ptr<State> state_;
    uint64_t length_ = 0;
    bool fillsEveryGap_ = true;
};

}  // namespace vellicor
