// The analyser of WAV files, plain RIFF or RF64: the file header, the walk over the
// top-level chunks with their sizes checked against the file (an overflow after the fmt
// and data chunks is recoverable, before them it is not), the ds64, fmt, data, LIST and
// ID3 chunks, the declared size, and the ID3v2 tag of the last id3 chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/chunked/ChunkRegion.h"
#include "formats/chunked/ChunkedAnalyser.h"

namespace vellicor {

// The leading fields of a fmt chunk (WAVEFORMAT), as stored.
struct WavFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

class WavTag : public ChunkedAnalyser {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    WavTag(const std::string& path, Tag& tag);

    // The first fmt chunk's fields, and where the data chunk's data lies (its size as
    // walked: cut back to the file when it overflowed).
    const std::optional<WavFormat>& format() const { return format_; }
    uint64_t dataOffset() const { return dataOffset_; }
    uint64_t dataChunkSize() const { return dataSize; }

    // Holds the sound data to the file and to its own counts (ChunkedAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;

  protected:
    bool spanFile() override;
    // The RIFF or RF64 header; `riffSize` receives its 32-bit size.
    bool readFileHeader(uint64_t& riffSize);
    // The top-level chunks from offset 12 on; false when the walk stopped the analysis.
    bool walkChunks();
    // A ds64 chunk first, and a size of all ones only for the data chunk, taken from ds64.
    bool applyRF64Rules(uint32_t id, uint64_t& size, bool first, uint64_t position);
    // Reads what the chunk holds for the analysis, and sets keepRegion.
    bool processChunk(uint32_t id, uint64_t position, uint64_t size);
    void checkDeclaredSize(uint64_t riffSize);
    bool validateChunkHeader(uint32_t id, uint64_t offset);
    bool processFormatChunkAtOffset(uint64_t offset, uint64_t size);
    bool processDataChunkWithSize(uint64_t size, uint64_t offset);
    bool processDS64ChunkAtOffset(uint64_t offset, uint64_t size);
    bool processLISTChunkAtOffset(uint64_t offset, uint64_t size);
    // Notes where a chunk lies; `keep` for a chunk other than an ID3 one.
    void markRegion(const ChunkRegion& region, bool keep);
    void unrecoverableChunkError(uint64_t offset, uint32_t id, uint64_t size);

    bool isRF64 = false;
    uint64_t rf64_riff_size = 0;
    uint64_t rf64_data_size = 0;
    uint64_t dataSize = 0;
    // The region map keeps the regions something reads: the file header and the first
    // ds64, fmt and data chunks (and one with a bad header) in keepRegions, and the last
    // ID3 chunk in removeRegions. Other chunks are walked and dropped, so memory stays flat
    // however many chunks a file holds.
    std::vector<ChunkRegion> keepRegions;
    std::vector<ChunkRegion> removeRegions;
    bool keepRegion = true;

  private:
    bool haveFormat_ = false;
    bool haveData_ = false;
    bool haveDS64_ = false;
    std::optional<WavFormat> format_;
    uint64_t dataOffset_ = 0;
};

}  // namespace vellicor
