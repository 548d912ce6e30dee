// The analyser of WavPack files: the file must start with a block; the blocks of the
// first frame are walked for version, sample rate and chaining, the total sample count
// must be known or found in a final block at the end of the audio data, and the APE tag
// at the end of the file is read and its items walked as in Monkey's Audio files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/ape_wv/ApeTag.h"
#include "formats/ape_wv/WvBlockHeader.h"

namespace vellicor {

class WVTag : public ApeTag {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    WVTag(const std::string& path, Tag& tag);

    // Walks every block header and has the library check every block's decoded samples
    // (WavPackAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;
    // The last blocks in the window at the end of the audio data: the last one whole, and
    // ending on the first block's total of samples when that is known.
    void checkAudioEnd(EndWindow& window, AudioProblems& problems) override;

  protected:
    bool verifyMarker();
    // The walk over the first frame's blocks, from the block at offset 0; false when a
    // later block header is unreadable or not a block.
    bool validateFile();
    void lookForSampleFramesAtEnd();

    // The first block's fields, kept after the walk; the walk starts at offset 0 and ends
    // before macSize (the start of the APE tag, or the file size).
    WvBlockHeader firstBlock;
    uint64_t sampleFrames = 0;  // total sample count, once known
};

}  // namespace vellicor
