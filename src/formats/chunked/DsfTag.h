// The analyser of DSF (DSD stream) files: the fixed header of the DSD chunk, the fmt chunk
// and the start of the data chunk within the first 128 bytes, the declared file size, the
// duration, and the ID3v2 tag at the metadata pointer.
#pragma once

#include <cstdint>
#include <string>

#include "formats/chunked/ChunkedAnalyser.h"

namespace vellicor {

class DsfTag : public ChunkedAnalyser {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    DsfTag(const std::string& path, Tag& tag);

    // The fmt chunk's fields and where the sound data lies (after the data chunk header).
    uint64_t channelCount() const { return channels_; }
    uint64_t bitsPerSample() const { return bitsPerSample_; }
    uint64_t sampleCount() const { return sampleCount_; }
    uint64_t blockSizePerChannel() const { return blockSize_; }
    uint64_t sampleRate() const { return sampleRate_; }
    uint64_t soundDataOffset() const { return soundOffset_; }
    uint64_t soundDataSize() const { return soundSize_; }

    // Holds the sound data to the file and to its own counts (ChunkedAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;

  protected:
    bool spanFile() override;

  private:
    uint64_t sampleRate_ = 0;
    uint64_t channels_ = 0;
    uint64_t bitsPerSample_ = 0;
    uint64_t sampleCount_ = 0;
    uint64_t blockSize_ = 0;
    uint64_t soundOffset_ = 0;
    uint64_t soundSize_ = 0;
};

}  // namespace vellicor
