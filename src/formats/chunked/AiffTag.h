// The analyser of AIFF and AIFC files: the FORM header and its declared size, the walk over
// the chunks with their sizes checked against the file (an overflow from the SSND chunk
// on is recoverable, before it it is not), the COMM chunk's sample rate and the ID3v2 tag
// of the first ID3 chunk, with the rules for several ID3 chunks.
#pragma once

#include <cstdint>
#include <string>

#include "formats/chunked/ChunkedAnalyser.h"

namespace vellicor {

class AiffTag : public ChunkedAnalyser {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    AiffTag(const std::string& path, Tag& tag);

    // What the COMM chunk holds, and where the SSND chunk's data lies.
    uint16_t channelCount() const { return channels_; }
    uint32_t sampleFrameCount() const { return sampleFrames_; }
    uint16_t sampleSize() const { return sampleSize_; }
    uint64_t sampleRate() const { return frameSamplerate; }
    uint64_t soundDataOffset() const { return soundOffset_; }
    uint64_t soundDataSize() const { return soundSize_; }

    // Holds the sound data to the file and to its own counts (ChunkedAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;

  protected:
    // What the walk over the chunks met: the chunks walked, and the first and last ID3
    // chunk's place among them.
    struct Walked {
        bool haveCOMM = false, haveSSND = false, haveID3 = false;
        uint64_t index = 0, firstID3 = 0, lastID3 = 0;
    };

    bool spanFile() override;
    // The FORM header; `declaredTotal` receives the file size it declares.
    bool readFormHeader(uint64_t& declaredTotal);
    bool walkChunks(uint64_t declaredTotal, Walked& walked);
    // A chunk reaching past the file: recoverable from the SSND chunk on.
    void reportOverflow(uint32_t id, uint64_t position, uint64_t size, uint64_t end, bool haveSSND);
    // The first ID3 chunk is read; later ones are allowed only right after it.
    bool walkID3Chunk(uint64_t position, uint64_t size, Walked& walked);
    bool decodeCOMM(uint64_t offset, uint64_t size);
    bool decodeID3(uint64_t offset, uint64_t size);

    uint64_t frameSamplerate = 0;

  private:
    uint16_t channels_ = 0;
    uint32_t sampleFrames_ = 0;
    uint16_t sampleSize_ = 0;
    uint64_t soundOffset_ = 0;
    uint64_t soundSize_ = 0;
};

}  // namespace vellicor
