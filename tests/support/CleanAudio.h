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

// A RIFF WAVE file: a PCM fmt chunk (2 channels, 44.1 kHz, 16 bits) and one sample frame
// of silence.
inline std::vector<uint8_t> cleanWAV() {
    return {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
            16,  0,   0,   0,   1,   0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,   0,
            4,   0,   16,  0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   0,    0,    0,   0};
}

}  // namespace vellicor::test
