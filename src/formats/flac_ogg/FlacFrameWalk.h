// The walk over the frames of a FLAC stream, without decoding: a frame header carries no
// length, so each frame ends where the next valid header (sync code, header CRC-8, the
// stream's blocking strategy, sample rate and sample size) begins, and the frame's CRC-16
// tells whether the bytes in between are whole.
#pragma once

#include <cstdint>

#include "analysis/FileHandle.h"

namespace vellicor {

class AudioProblems;
class EndWindow;

struct FlacStreamInfo {
    uint64_t totalSamples = 0;  // 0: not known
    uint64_t maxFrameSize = 0;  // 0: not known
    uint64_t minBlockSize = 0;
    uint64_t maxBlockSize = 0;

    // From the 18 bytes of STREAMINFO's data.
    static FlacStreamInfo decode(const uint8_t* info);
};

// Walks the frames from `audioStart` to `end` (the end of the file, or where a trailing
// tag begins) and notes every problem met.
void walkFlacFrames(FileHandle& file, uint64_t audioStart, uint64_t end, const FlacStreamInfo& info,
                    AudioProblems& problems);

// The check of the stream's end from the window at the end of the file: the last frame
// in it (a header with a valid CRC-8) must run to the end, or to the tags there, with a
// valid CRC-16, and end on STREAMINFO's total of samples when that is known.
void checkFlacStreamEnd(EndWindow& window, uint64_t audioStart, const FlacStreamInfo& info,
                        AudioProblems& problems);

}  // namespace vellicor
