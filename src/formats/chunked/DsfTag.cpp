/*
 * Parses the front of a DSF file from one 128-byte read, keeps the stream's figures for the
 * accessors, then follows the header's pointer to the ID3v2 tag. Some faults end spanFile with
 * false, while others are logged and parsing goes on, so stored fields can come from a file with
 * errors. The fmt chunk size F places everything after it and is bounded before it indexes the
 * block.
 */
#include "formats/chunked/DsfTag.h"

#include <fmt/format.h>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/chunked/Extended80.h"

namespace vellicor {

namespace {

constexpr uint64_t kHeaderBlock = 128;
constexpr uint32_t kDSD = fourCC("DSD ");
constexpr uint32_t kFmt = fourCC("fmt ");
constexpr uint32_t kData = fourCC("data");

}  // namespace

DsfTag::DsfTag(const std::string& path, Tag& tag) : ChunkedAnalyser(path, tag) {
    // Must stay in this body: during the base constructor a virtual call would not reach this
    // class's spanFile.
    finishInit();
    closeTheFile();
}

bool DsfTag::spanFile() {
    Tag& tag = record();
    if (fileSize < kHeaderBlock) {
        tag.logError(kFatal, 0, "Insufficient data to contain a valid DSF file");
        return false;
    }
    uint8_t h[kHeaderBlock];
    if (!handle()->readInto(0, h)) {
        tag.logError(kFile, 0, "Read error");
        return false;
    }
    if (be32(h) != kDSD) {
        tag.logError(kFatal, 0, "Invalid DSF file signature");
        return false;
    }
    if (le64(h + 4) != 28) {
        tag.logError(kFatal, 0, "Invalid size in DSD chunk");
        return false;
    }
    const uint64_t declaredSize = le64(h + 12);
    if (declaredSize != fileSize)
        tag.logError(kContainer, 0,
                     fmt::format("The contained file size of {} does not match the actual file "
                                 "size of {}",
                                 declaredSize, fileSize));
    const uint64_t tagOffset = le64(h + 20);
    if (tagOffset > fileSize) tag.logError(kFatal, 0, "ID3 tag offset is past the end of the file");

    const uint64_t F = le64(h + 32);
    if (be32(h + 28) != kFmt) tag.logError(kFatal, 0, "Invalid fmt signature");
    if (F < 52) tag.logError(kFatal, 0, "Invalid fmt chunk size");
    if (le32(h + 40) != 1) tag.logError(kFatal, 0, "File format is not 1");
    bitsPerSample_ = le32(h + 60);
    if (bitsPerSample_ != 1 && bitsPerSample_ != 8)
        tag.logError(kFatal, 0, "Invalid bits per sample");
    // The data chunk header (12 bytes at 28 + F, so up to F + 40) must lie within the
    // block read.
    if (!fitsIn(F, 40, kHeaderBlock)) {
        tag.logError(kFatal, 0, "Unexpected fmt chunk size");
        return false;
    }
    // F is at most 88 here, so 28 + F cannot wrap. With F = 52 the data chunk header starts at 80
    // and the sound data at 92.
    if (be32(h + 28 + F) != kData) {
        tag.logError(kFatal, 0, "Invalid data signature");
        return false;
    }
    const uint64_t D = le64(h + 32 + F);
    channels_ = le32(h + 52);
    sampleRate_ = le32(h + 56);
    sampleCount_ = le64(h + 64);
    blockSize_ = le32(h + 72);
    soundOffset_ = 40 + F;
    // D counts the 12-byte chunk header too; a smaller D gives 0 instead of wrapping to a huge
    // size.
    soundSize_ = D >= 12 ? D - 12 : 0;

    // The duration is taken in whole milliseconds: 2822 samples at 2822400 Hz come to 0.9998 and
    // count as 0, 2823 samples give 1.
    if (sampleRate_ == 0)
        tag.logError(kContainer, 0, "Frame Sample Rate is 0");
    else if (truncatedUnsigned(double(sampleCount_) * 1000 / double(sampleRate_)) == 0)
        tag.logError(kContainer, 0, "Duration is 0");
    if (tagOffset == 0) return true;

    // The audio ends at 28 + F + D, which may lie past 2^64: the pointer is inside it
    // whenever it is below that sum, compared without capping it.
    const uint64_t audioEnd = addSat(28 + F, D);
    // The first test also keeps the subtraction from wrapping. With F = 52 and D = 1000 the chunk
    // covers 80 to 1079, so a pointer of 1080 is outside.
    const bool insideAudio = tagOffset < 28 + F || tagOffset - (28 + F) < D;
    bool silent = false;
    if (!insideAudio) {
        if (!readTagHeaderAt(tagOffset, silent)) {
            if (missingID3Header()) tag.logError(kContainer, 0, "ID3 tag not at specified address");
            return false;
        }
    } else {
        tag.logError(kContainer, 0, "ID3 tag offset is inside audio data");
        if (!readTagHeaderAt(audioEnd, silent)) return false;
    }
    walkTag();
    return true;
}

}  // namespace vellicor
