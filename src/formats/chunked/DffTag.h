// The analyser of DSDIFF files: the FRM8 form and its declared size, the FVER chunk, the
// PROP chunk's sampling rate, channel count and compression type, the chunks after PROP
// with exactly one sound chunk (DSD, or DST beginning with its FRTE chunk) of the stated
// compression, and the ID3v2 tag of the last ID3 chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/chunked/ChunkRegion.h"
#include "formats/chunked/ChunkedAnalyser.h"
#include "scan/FileHandle.h"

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

  protected:
    bool spanFile() override;
    bool decodeID3(uint64_t chunkOffset);

    // Big-endian numbers of the last buffer read, at an offset or at the cursor, which
    // moves behind them; 0 for bytes past the buffer.
    uint64_t getBEdata(uint64_t offset, unsigned count);
    uint64_t getBE16(uint64_t offset) { return getBEdata(offset, 2); }
    uint64_t getBE32(uint64_t offset) { return getBEdata(offset, 4); }
    uint64_t getBE64(uint64_t offset) { return getBEdata(offset, 8); }
    uint64_t getBE16() { return getBEdata(readoffset, 2); }
    uint64_t getBE32() { return getBEdata(readoffset, 4); }
    uint64_t getBE64() { return getBEdata(readoffset, 8); }

    // The map keeps the regions something reads: PROP with its FS, CHNL and CMPR properties,
    // the sound chunk under the root, and the last ID3 chunk. Other properties and chunks
    // are walked and dropped, so memory stays flat however many a file holds.
    ChunkRegion chunkTree{32, 0, 0};
    ChunkRegion propChunk{32, 0, 0};
    std::optional<ChunkRegion> lastID3Chunk;
    uint64_t readoffset = 0;
    uint64_t foffset = 0;

  private:
    // Reads the PROP data from `offset` on into the buffer, at most one property's worth.
    bool readProp(uint64_t offset, uint64_t propSize);
    bool walkProperties(uint64_t propSize);
    bool walkChunksAfterProp();

    Bytes buffer_;
    uint64_t sampleRate_ = 0;
    uint64_t channels_ = 0;
    uint64_t compression_ = 0;
    bool haveFS_ = false, haveChannels_ = false, haveCompression_ = false;
    std::optional<ChunkRegion> soundChunk_;
};

}  // namespace vellicor
