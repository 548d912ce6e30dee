// The deep check of a native FLAC file: the frames after the last metadata block, against
// the STREAMINFO block that opens the chain.
#include "formats/flac_ogg/FlacFrameWalk.h"
#include "formats/flac_ogg/FlacTag.h"

namespace vellicor {

void FlacTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    // The block walk did not reach the frames, or the file does not hold a first block.
    if (!firstFrameOffset() || !firstBlock_) return;
    walkFlacFrames(file, firstFrameOffset(), fileSize,
                   FlacStreamInfo::decode(firstBlock_->data() + 4), problems);
}

void FlacTag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    if (!firstFrameOffset()) return;
    checkFlacStreamEnd(window, firstFrameOffset(), streamInfo_, problems);
}

}  // namespace vellicor
