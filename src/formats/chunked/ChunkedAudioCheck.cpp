// The deep check of the sound data of WAV/RF64, AIFF/AIFC, DSF and DSDIFF files: the data
// lies inside the file, holds a whole number of sample frames and as many as the file's
// own count says (WAV fact chunk, AIFF COMM chunk, DSF sample count, the DST frame count
// of DSDIFF). Nothing is decoded.
#include <optional>
#include <string>

#include "analysis/AudioProblems.h"
#include "formats/chunked/AiffTag.h"
#include "formats/chunked/ChunkHeader.h"
#include "formats/chunked/ChunkIterator.h"
#include "formats/chunked/DffTag.h"
#include "formats/chunked/DsfTag.h"
#include "formats/chunked/WavTag.h"

namespace vellicor {

namespace {

constexpr uint32_t kFact = fourCC("fact");
constexpr uint32_t kData = fourCC("data");
// In RF64 a 32-bit size of all ones defers to the ds64 chunk.
constexpr uint64_t kDeferredSize = 0xFFFFFFFF;
constexpr uint32_t kComm = fourCC("COMM");
constexpr uint32_t kDst = fourCC("DST ");
constexpr uint32_t kDstFrame = fourCC("DSTF");
constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveFloat = 3;
constexpr uint16_t kWaveExtensible = 0xFFFE;

// The offset of the first chunk `id` among the chunks from `first` to `end`. In RF64 a
// data chunk whose 32-bit size is all ones is stepped over by `rf64DataSize`, its ds64 size.
std::optional<uint64_t> findChunk(FileHandle& file, uint64_t first, uint64_t end, uint32_t id,
                                  ChunkSizeField field,
                                  std::optional<uint64_t> rf64DataSize = std::nullopt) {
    for (ChunkIterator chunk(file, field, first, end); !chunk.atEnd();) {
        auto h = chunk.header();
        if (!h) break;
        if (h->id == id) return chunk.offset();
        if (rf64DataSize && h->id == kData && h->size == kDeferredSize) h->size = *rf64DataSize;
        chunk.next(h->size);
    }
    return std::nullopt;
}

// What every sound data chunk is held to: `declared` bytes at `offset`, in sample frames
// of `frameBytes`, of which `expectedFrames` are announced (when known).
void checkSoundData(uint64_t offset, uint64_t declared, uint64_t fileSize, uint64_t frameBytes,
                    std::optional<uint64_t> expectedFrames, const char* announcedBy,
                    AudioProblems& problems) {
    if (!fitsIn(offset, declared, fileSize)) {
        const uint64_t held = offset < fileSize ? fileSize - offset : 0;
        problems.add("The sound data reaches past the end of the file: %lu bytes missing", offset,
                     declared - held);
    }
    if (frameBytes == 0) return;
    if (const uint64_t partial = declared % frameBytes)
        problems.add("The sound data ends in a partial sample frame of %lu bytes",
                     offset + declared - partial, partial);
    if (expectedFrames && declared / frameBytes != *expectedFrames)
        problems.add("The sound data holds " + std::to_string(declared / frameBytes) +
                         " sample frames, the " + announcedBy + " announces " +
                         std::to_string(*expectedFrames),
                     offset);
}

}  // namespace

void WavTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    if (!dataOffset() || !format()) return;
    // The data chunk's size as stored, not as cut back to the file by the walk.
    auto header = readChunkHeader(file, dataOffset() - 8, ChunkSizeField::le32);
    if (!header) return;
    uint64_t declared = header->size;
    if (isRF64 && declared == kDeferredSize) declared = rf64_data_size;
    // Only PCM data has sample frames of blockAlign bytes that a fact chunk counts.
    const uint16_t tag = format()->formatTag;
    const bool pcm = tag == kWavePcm || tag == kWaveFloat || tag == kWaveExtensible;
    std::optional<uint64_t> factFrames;
    if (pcm)
        if (auto fact = findChunk(file, 12, fileSize, kFact, ChunkSizeField::le32,
                                  isRF64 ? std::optional(rf64_data_size) : std::nullopt)) {
            uint8_t count[4];
            if (file.readInto(*fact + 8, count) && le32(count) != 0xFFFFFFFF)
                factFrames = le32(count);
        }
    checkSoundData(dataOffset(), declared, fileSize, pcm ? format()->blockAlign : 0, factFrames,
                   "fact chunk", problems);
}

void AiffTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    if (!soundDataOffset() || soundDataSize() < 8) return;
    // SSND: the offset of the first sample frame and a block size, then the frames.
    uint8_t lead[8];
    if (!file.readInto(soundDataOffset(), lead)) return;
    const uint64_t skip = be32(lead);
    if (skip > soundDataSize() - 8) {
        problems.add("The sound data offset lies past the end of the SSND chunk",
                     soundDataOffset());
        return;
    }
    // AIFC may compress; only uncompressed data has frames of whole sample bytes.
    bool uncompressed = true;
    if (auto comm = findChunk(file, 12, fileSize, kComm, ChunkSizeField::be32)) {
        auto h = readChunkHeader(file, *comm, ChunkSizeField::be32);
        uint8_t type[4];
        if (h && h->size >= 22 && file.readInto(*comm + 8 + 18, type)) {
            const uint32_t t = be32(type);
            uncompressed = t == fourCC("NONE") || t == fourCC("sowt") || t == fourCC("twos") ||
                           t == fourCC("raw ") || t == fourCC("in24") || t == fourCC("in32") ||
                           t == fourCC("fl32") || t == fourCC("fl64") || t == fourCC("FL32") ||
                           t == fourCC("FL64");
        }
    }
    if (!uncompressed) return;
    const uint64_t frameBytes = uint64_t(channelCount()) * ((sampleSize() + 7) / 8);
    checkSoundData(soundDataOffset() + 8 + skip, soundDataSize() - 8 - skip, fileSize, frameBytes,
                   sampleFrameCount(), "COMM chunk", problems);
}

void DsfTag::checkAudio(FileHandle&, AudioProblems& problems) {
    if (!soundDataOffset() || !blockSizePerChannel() || !channelCount()) return;
    // Each channel's bits fill whole blocks; the last block of each is padded.
    const uint64_t n = sampleCount(), bits = bitsPerSample(), block = blockSizePerChannel();
    if (bits == 0 || n > UINT64_MAX / bits - 7) return;
    const uint64_t perChannel = (n * bits + 7) / 8;
    const uint64_t blocks = perChannel / block + (perChannel % block ? 1 : 0);
    if (blocks > UINT64_MAX / block / channelCount()) return;
    const uint64_t needed = blocks * block * channelCount();
    // Blocks, not sample frames: only the extent is held to the file here.
    checkSoundData(soundDataOffset(), soundDataSize(), fileSize, 0, std::nullopt, "", problems);
    if (needed != soundDataSize())
        problems.add("The sound data holds " + std::to_string(soundDataSize()) +
                         " bytes, the sample count needs " + std::to_string(needed),
                     soundDataOffset());
}

void DffTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    if (!soundChunk() || !channelCount()) return;
    const uint64_t data = soundChunk()->offset() + 12, size = soundChunk()->size();
    if (soundChunk()->chunkType() != kDst) {
        // Uncompressed DSD: one byte per channel for every eight samples.
        if (const uint64_t partial = size % channelCount())
            problems.add("The sound data ends in a partial sample frame of %lu bytes",
                         data + size - partial, partial);
        return;
    }
    // DST: the FRTE chunk's frame count against the DSTF chunks that follow it.
    uint8_t frte[16];
    if (!file.readInto(data, frte)) return;
    const uint64_t declared = be32(frte + 12);
    uint64_t frames = 0;
    for (ChunkIterator chunk(file, ChunkSizeField::be64, data, data + size); !chunk.atEnd();) {
        auto h = chunk.header();
        if (!h) return;
        if (!chunk.holds(paddedSize(h->size))) {
            problems.add("A DST chunk reaches past the sound chunk", chunk.offset());
            break;
        }
        frames += h->id == kDstFrame;
        chunk.next(h->size);
    }
    if (frames != declared)
        problems.add("The sound chunk holds " + std::to_string(frames) +
                         " DST frames, its FRTE chunk announces " + std::to_string(declared),
                     data);
}

}  // namespace vellicor
