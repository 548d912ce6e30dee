#include "formats/chunked/AiffTag.h"

#include <fmt/format.h>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/chunked/ChunkHeader.h"
#include "formats/chunked/Extended80.h"

namespace vellicor {

namespace {

constexpr uint32_t kFORM = fourCC("FORM");
constexpr uint32_t kAIFF = fourCC("AIFF");
constexpr uint32_t kAIFC = fourCC("AIFC");
constexpr uint32_t kCOMM = fourCC("COMM");
constexpr uint32_t kSSND = fourCC("SSND");
constexpr uint32_t kID3 = fourCC("ID3 ");

}  // namespace

AiffTag::AiffTag(const std::string& path, Tag& tag) : ChunkedAnalyser(path, tag) {
    finishInit();
    closeTheFile();
}

bool AiffTag::spanFile() {
    Tag& tag = record();
    FileHandle& file = *handle();
    if (fileSize < 12) {
        tag.logError(kFatal, 0, "Insufficient data to contain a valid AIFF file");
        return false;
    }
    uint8_t head[12];
    if (!file.readInto(0, head)) {
        tag.logError(kFile, 0, "Read error");
        return false;
    }
    if (be32(head) != kFORM) {
        tag.logError(kFatal, 0, "Missing FORM chunk");
        return false;
    }
    const uint64_t formSize = paddedSize(be32(head + 4));
    const uint64_t declaredTotal = formSize + 8;
    if (declaredTotal != fileSize && declaredTotal != fileSize - 1)
        tag.logError(kContainer, 0,
                     fmt::format("The contained file size of {} does not represent the adjusted "
                                 "file size of {}",
                                 formSize, fileSize - 8));
    const uint32_t formType = be32(head + 8);
    if (formType != kAIFF && formType != kAIFC) {
        tag.logError(kFatal, 0, "Invalid FORM type");
        return false;
    }
    if (declaredTotal == 12) {
        tag.logError(kFatal, fileSize, "Missing COMM chunk");
        return false;
    }

    bool haveCOMM = false, haveSSND = false, haveID3 = false;
    uint64_t index = 0, firstID3 = 0, lastID3 = 0;
    if (fileSize >= 21) {
        uint64_t position = 12;
        for (index = 1;; ++index) {
            auto header = readChunkHeader(file, position, ChunkSizeField::be32);
            if (!header) {
                tag.logError(kFile, position, "Read error");
                return false;
            }
            const uint32_t id = header->id;
            uint64_t size = header->size;
            const uint64_t end = position + 8 + size;
            bool isID3 = id == kID3;
            if (end > fileSize) {
                if (isID3 && size % 2 == 0 && end == fileSize + 1) {
                    --size;
                    tag.logError(kContainer, position, "ID3 chunk overflows by one byte");
                } else if (haveSSND || id == kSSND) {
                    tag.logError(kContainer, position,
                                 fmt::format("{}hunk overflows (recoverable): size={}, next "
                                             "offset={}, file size={}",
                                             id == kSSND ? "Audio c" : "C", size, end, fileSize));
                    return false;
                } else {
                    tag.logError(kFatal, position,
                                 fmt::format("Chunk overflows: size={}, next offset={}, file "
                                             "size={}",
                                             size, end, fileSize));
                    return false;
                }
            } else if (id == kSSND) {
                haveSSND = true;
                soundOffset_ = position + 8;
                soundSize_ = size;
            } else if (id == kCOMM) {
                if (haveCOMM) {
                    tag.logError(kFatal, position, "More than one COMM chunk");
                    return false;
                }
                if (!decodeCOMM(position, size)) return false;
                haveCOMM = true;
            }

            if (isID3) {
                if (!haveID3) {
                    if (!decodeID3(position, size)) return false;
                    haveID3 = true;
                    firstID3 = lastID3 = index;
                } else if (lastID3 == index - 1) {
                    tag.logError(kContainer, position, "Multiple ID3 chunks");
                    lastID3 = index;
                } else {
                    tag.logError(kFatal, position, "Multiple ID3 chunks");
                    return false;
                }
            }

            const uint64_t next = position + 8 + paddedSize(size);
            if (next == declaredTotal || next + 8 >= fileSize) break;
            position = next;
        }
    }

    if (!haveCOMM) {
        tag.logError(kFatal, fileSize, "Missing COMM chunk");
        return false;
    }
    if (firstID3 == lastID3) return true;
    if (lastID3 != index) {
        tag.logError(kFatal, fileSize, "Multiple ID3 chunks");
        return false;
    }
    tag.logError(kContainer, fileSize, "Multiple ID3 chunks");
    return true;
}

bool AiffTag::decodeCOMM(uint64_t offset, uint64_t size) {
    if (size < 18) {
        record().logError(kFatal, offset, "Invalid size for COMM chunk");
        return false;
    }
    uint8_t b[18];
    if (!handle()->readInto(offset + 8, b)) {
        record().logError(kFile, offset, "Read error");
        return false;
    }
    channels_ = be16(b);
    sampleFrames_ = be32(b + 2);
    sampleSize_ = be16(b + 6);
    const double rate = x80tod(b + 8);
    frameSamplerate = truncatedUnsigned(rate);
    if (rate == 0.0) record().logError(kContainer, offset, "The sample rate is 0");
    return true;
}

bool AiffTag::decodeID3(uint64_t offset, uint64_t size) {
    if (!ChunkedAnalyser::decodeID3(offset + 8)) return false;
    // The tag's size as its header states it (with the header and any footer), not as
    // left after undoing unsynchronisation: that is what the chunk must hold.
    const uint64_t stored = tag1 ? tag1->data.size() : 0;
    if (stored != size)
        record().logError(kContainer, offset, "ID3 contained size does not reflect chunk size");
    return true;
}

}  // namespace vellicor
