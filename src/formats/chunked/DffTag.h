// The analyser of DSDIFF files: the FRM8 form and its declared size, the FVER chunk, the
// PROP chunk's sampling rate, channel count and compression type, the chunks after PROP
// with exactly one sound chunk (DSD, or DST beginning with its FRTE chunk) of the stated
// compression, and the ID3v2 tag of the last ID3 chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/FileHandle.h"
#include "base/ByteOrder.h"
#include "formats/chunked/ChunkRegion.h"
#include "formats/chunked/ChunkedAnalyser.h"

namespace vellicor {

class DffTag : public ChunkedAnalyser {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    DffTag(const std::string& path, Tag& tag);

    // What PROP states, and the sound chunk's region (header offset, data size).
    uint64_t sampleRate() const { return sampleRate_; }
    uint64_t channelCount() const { return channels_; }
    uint64_t compressionType() const { return compression_; }
    const std::optional<ChunkRegion>& soundChunk() const { return soundChunk_; }

    // Holds the sound chunk to its channels or its DST frame count (ChunkedAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;

  protected:
    bool spanFile() override;
    bool decodeID3(uint64_t chunkOffset);

    // Big-endian numbers of the last buffer read; 0 for bytes past the buffer.
    uint64_t getBE16(uint64_t offset) const {
        return fitsIn(offset, 2, buffer_.size()) ? be16(&buffer_[offset]) : 0;
    }
    uint64_t getBE32(uint64_t offset) const {
        return fitsIn(offset, 4, buffer_.size()) ? be32(&buffer_[offset]) : 0;
    }
    uint64_t getBE64(uint64_t offset) const {
        return fitsIn(offset, 8, buffer_.size()) ? be64(&buffer_[offset]) : 0;
    }

    // Only the sound chunk and the last ID3 chunk are kept; other properties and chunks
    // are walked and dropped, so memory stays flat however many a file holds.
    std::optional<ChunkRegion> lastID3Chunk;
    uint64_t foffset = 0;

  private:
    // Reads the PROP data from `offset` on into the buffer, at most one property's worth.
    bool readProp(uint64_t offset, uint64_t propSize);
    bool walkProperties(uint64_t propSize);
    // The chunks from foffset on, which follows PROP; foffset moves with the walk.
    bool walkChunksAfterProp();
    // The rules of the one sound chunk, DSD or DST, at foffset.
    bool checkSoundChunk(uint32_t id, uint64_t size);

    Bytes buffer_;
    uint64_t sampleRate_ = 0;
    uint64_t channels_ = 0;
    uint64_t compression_ = 0;
    bool haveFS_ = false, haveChannels_ = false, haveCompression_ = false;
    std::optional<ChunkRegion> soundChunk_;
};

}  // namespace vellicor
