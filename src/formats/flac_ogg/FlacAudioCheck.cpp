// The deep check of a native FLAC file: the frames after the last metadata block, against
// the STREAMINFO block that opens the chain.
#include "formats/flac_ogg/FlacFrameWalk.h"
#include "formats/flac_ogg/FlacTag.h"

namespace vellicor {

void FlacTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    if (!firstFrameOffset()) return;  // the block walk did not reach the frames
    // The STREAMINFO block header and data.
    uint8_t block[4 + 18];
    if (!file.readInto(offset, block)) return;
    walkFlacFrames(file, firstFrameOffset(), fileSize, FlacStreamInfo::decode(block + 4), problems);
}

void FlacTag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    if (!firstFrameOffset()) return;
    checkFlacStreamEnd(window, firstFrameOffset(), streamInfo_, problems);
}

}  // namespace vellicor
