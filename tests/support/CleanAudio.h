// Small audio files that analyse without any finding, for tests of the scan and the
// command line that need a file to be logged only when asked.
#pragma once

#include <cstdint>
#include <vector>

namespace vellicor::test {

// Three MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) of silence, without tags.
inline std::vector<uint8_t> cleanMP3() {
    std::vector<uint8_t> out;
    for (int i = 0; i < 3; ++i) {
        const size_t at = out.size();
        out.resize(at + 417, 0);
        out[at] = 0xFF;
        out[at + 1] = 0xFB;
        out[at + 2] = 0x90;
    }
    return out;
}

}  // namespace vellicor::test
