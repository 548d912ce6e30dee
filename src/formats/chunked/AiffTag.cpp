/*
 * Checks the structure of an AIFF or AIFC file and takes from it the audio format, the place of
 * the sound data and the ID3 tag. The FORM header is read first and yields the declared total,
 * which the chunk walk uses as one of its stopping points. The walk gathers what it met in a
 * Walked record, and only afterwards are a missing COMM chunk and repeated ID3 chunks judged from
 * it. A false return ends the analysis steps here, while problems logged as kContainer mostly let
 * them go on.
 */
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
    uint64_t declaredTotal = 0;
    if (!readFormHeader(declaredTotal)) return false;
    Walked walked;
    if (!walkChunks(declaredTotal, walked)) return false;
    Tag& tag = record();
    if (!walked.haveCOMM) {
        tag.logError(kFatal, fileSize, "Missing COMM chunk");
        return false;
    }
    // Equal indexes mean that no second ID3 chunk was met.
    if (walked.firstID3 == walked.lastID3) return true;
    // Repeated ID3 chunks are tolerated only as the last chunks walked. With ID3 at chunks 3 and
    // 4, a walk ending at 4 passes, but a fifth chunk makes it fatal.
    if (walked.lastID3 != walked.index) {
        tag.logError(kFatal, fileSize, "Multiple ID3 chunks");
        return false;
    }
    tag.logError(kContainer, fileSize, "Multiple ID3 chunks");
    return true;
}

bool AiffTag::readFormHeader(uint64_t& declaredTotal) {
    Tag& tag = record();
    if (fileSize < 12) {
        tag.logError(kFatal, 0, "Insufficient data to contain a valid AIFF file");
        return false;
    }
    uint8_t head[12];
    if (!handle()->readInto(0, head)) {
        tag.logError(kFile, 0, "Read error");
        return false;
    }
    if (be32(head) != kFORM) {
        tag.logError(kFatal, 0, "Missing FORM chunk");
        return false;
    }
    const uint64_t formSize = paddedSize(be32(head + 4));
    // The FORM size leaves out its own id and size field, hence the 8. One byte after the declared
    // total is accepted without a report, and other differences do not stop the analysis.
    declaredTotal = formSize + 8;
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
    // A FORM size of 4 covers the form type alone, so there are no chunks to walk.
    if (declaredTotal == 12) {
        tag.logError(kFatal, fileSize, "Missing COMM chunk");
        return false;
    }
    return true;
}

bool AiffTag::walkChunks(uint64_t declaredTotal, Walked& walked) {
    Tag& tag = record();
    // A chunk is walked while a header and one byte after it lie in the file.
    for (ChunkIterator chunk(*handle(), ChunkSizeField::be32, 12, fileSize, 9); !chunk.atEnd();) {
        // Counted before the chunk is handled, so that index names the current chunk in
        // walkID3Chunk and, after the walk, the last one.
        ++walked.index;
        const uint64_t position = chunk.offset();
        auto header = chunkHeaderAt(chunk);
        if (!header) return false;
        const uint32_t id = header->id;
        uint64_t size = header->size;
        if (!chunk.holds(size)) {
            // The one overflow that is forgiven: in a file of 999 bytes, an ID3 chunk of 100 bytes
            // whose data would end at 1000 is walked as 99 bytes.
            if (!(id == kID3 && size % 2 == 0 && chunk.dataEnd(size) == fileSize + 1)) {
                reportOverflow(id, position, size, chunk.dataEnd(size), walked.haveSSND);
                return false;
            }
            --size;
            tag.logError(kContainer, position, "ID3 chunk overflows by one byte");
        } else if (id == kSSND) {
            walked.haveSSND = true;
            // A later SSND chunk replaces the span of an earlier one. The span is the chunk's
            // whole data, including the offset and block size fields that precede the samples.
            soundOffset_ = chunk.dataOffset();
            soundSize_ = size;
        } else if (id == kCOMM) {
            if (walked.haveCOMM) {
                tag.logError(kFatal, position, "More than one COMM chunk");
                return false;
            }
            if (!decodeCOMM(position, size)) return false;
            walked.haveCOMM = true;
        }
        if (id == kID3 && !walkID3Chunk(position, size, walked)) return false;
        // Chunks beyond the declared total are not walked, even when the file goes on.
        if (chunk.nextOffset(size) == declaredTotal) break;
        chunk.next(size);
    }
    return true;
}

void AiffTag::reportOverflow(uint32_t id, uint64_t position, uint64_t size, uint64_t end,
                             bool haveSSND) {
    // The overflow is recoverable once the sound data has been reached, in this chunk or an
    // earlier one. The walk ends in both cases; only the severity differs.
    if (haveSSND || id == kSSND)
        record().logError(kContainer, position,
                          fmt::format("{}hunk overflows (recoverable): size={}, next "
                                      "offset={}, file size={}",
                                      id == kSSND ? "Audio c" : "C", size, end, fileSize));
    else
        record().logError(kFatal, position,
                          fmt::format("Chunk overflows: size={}, next offset={}, file "
                                      "size={}",
                                      size, end, fileSize));
}

// Only the first ID3 chunk is decoded. Later ones must follow directly on the previous one: after
// ID3 at chunks 3 and 4, one at 6 is fatal, because lastID3 is 4 and not 5.
bool AiffTag::walkID3Chunk(uint64_t position, uint64_t size, Walked& walked) {
    if (!walked.haveID3) {
        if (!decodeID3(position, size)) return false;
        walked.haveID3 = true;
        walked.firstID3 = walked.lastID3 = walked.index;
    } else if (walked.lastID3 == walked.index - 1) {
        record().logError(kContainer, position, "Multiple ID3 chunks");
        walked.lastID3 = walked.index;
    } else {
        record().logError(kFatal, position, "Multiple ID3 chunks");
        return false;
    }
    return true;
}

bool AiffTag::decodeCOMM(uint64_t offset, uint64_t size) {
    if (size < 18) {
        record().logError(kFatal, offset, "Invalid size for COMM chunk");
        return false;
    }
    // Channels (2 bytes), sample frames (4), sample size (2) and the rate as an 80-bit float (10)
    // make 18 bytes. Longer chunks, as in AIFC, are accepted and the rest is left unread.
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
    // The offset is that of the chunk header, and the tag starts after its 8 bytes.
    if (!ChunkedAnalyser::decodeID3(offset + 8)) return false;
    // The tag's size as its header states it (with the header and any footer), not as
    // left after undoing unsynchronisation: that is what the chunk must hold.
    const uint64_t stored = tag1 ? tag1->data.size() : 0;
    if (stored != size)
        record().logError(kContainer, offset, "ID3 contained size does not reflect chunk size");
    return true;
}

}  // namespace vellicor
