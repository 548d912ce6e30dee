// Audio made by real encoders at test time (the Debian tools of scripts/setup.sh).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {

// `seconds` of noise, 16-bit stereo at 44.1 kHz, as noise.raw in `dir`. Quiet noise (bytes
// below 64) gives VBR frames of every size.
inline std::string rawNoise(const TempDir& dir, double seconds = 0.5, bool quiet = false) {
    std::vector<uint8_t> pcm(size_t(44100 * 4 * seconds));
    uint32_t x = 12345;
    for (auto& b : pcm) {
        x = x * 1664525 + 1013904223;
        b = uint8_t(x >> (quiet ? 26 : 24));
    }
    return dir.write("noise.raw", pcm);
}

// The noise encoded by lame into `dir`/`name`; empty when lame fails.
inline std::string encodeWithLame(const TempDir& dir, const std::string& name,
                                  const std::string& options = "") {
    const std::string out = dir.path() + "/" + name;
    if (!runQuietly("lame --quiet -r -s 44.1 --bitwidth 16 " + options + " " +
                    shellQuote(rawNoise(dir)) + " " + shellQuote(out)))
        return {};
    return out;
}

}  // namespace vellicor::test
