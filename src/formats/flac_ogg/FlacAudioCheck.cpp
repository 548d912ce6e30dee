// The deep check of a native FLAC file: the frames after the last metadata block, against
// the STREAMINFO block that opens the chain.
#include "formats/flac_ogg/FlacFrameWalk.h"
#include "formats/flac_ogg/FlacTag.h"
#include "scan/ByteOrder.h"

namespace vellicor {

void FlacTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    if (!firstFrameOffset()) return;  // the block walk did not reach the frames
    // The STREAMINFO block header and data: the largest frame size in bytes 7-9, the
    // total of samples in the low 36 bits of bytes 13-17.
    uint8_t block[4 + 18];
    if (!file.readInto(offset, block)) return;
    const uint8_t* info = block + 4;
    FlacStreamInfo stream;
    stream.maxFrameSize = be24(info + 7);
    stream.totalSamples = uint64_t(info[13] & 0x0F) << 32 | be32(info + 14);
    walkFlacFrames(file, firstFrameOffset(), fileSize, stream, problems);
}

}  // namespace vellicor
