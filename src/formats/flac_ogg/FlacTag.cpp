#include "formats/flac_ogg/FlacTag.h"

#include <array>
#include <cstring>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "fields/TextDecoding.h"
#include "formats/id3/ID3Base.h"

namespace vellicor {

namespace {

constexpr std::array<uint8_t, 4> kMarker = {'f', 'L', 'a', 'C'};
constexpr uint64_t kStreamInfoRead = 18;

}  // namespace

FlacTag::FlacTag(const std::string& path, Tag& tag, Unanalysed) : FormatAnalyser(path, tag) {}

FlacTag::FlacTag(const std::string& path, Tag& tag) : FlacTag(path, tag, Unanalysed{}) {
    if (setupFileForReading() && verifyMarker()) walkBlocks();
    closeFile();
}

FlacTag::~FlacTag() = default;

bool FlacTag::setupFileForReading() {
    if (!openFile()) return false;
    if (fileSize <= 41) {
        theTag.logError(kFatal, 0, "Invalid file size for FLAC file");
        return false;
    }
    return true;
}

bool FlacTag::closeFile() {
    const bool closed = FormatAnalyser::closeFile();
    if (!closed && theTag.errorCount() == 0) theTag.logError(kFile, 0, "Error closing the file");
    return closed;
}

// --- Marker ---

bool FlacTag::verifyMarker() {
    uint8_t start[4];
    if (!fileHandle->readInto(0, start)) {
        theTag.logError(kFile, 0, "Read error");
        return false;
    }
    if (std::memcmp(start, kMarker.data(), 4) == 0) {
        offset = 4;
        return true;
    }
    if (std::memcmp(start, "ID3", 3) == 0) {
        if (theTag.settings().LogID3v1) theTag.logError(kContainer, 0, "File contains an ID3 tag");
        // The order matters: the tag reader is handed realBase, and the marker search starts from
        // there. A marker found at 2048 gives an `offset` of 2052. Failure of any step here ends
        // in the same fatal finding as an unknown start.
        if (checkForID3() && spanForFlacMarker()) {
            offset = realBase + 4;
            if (fileHandle->seekToOffset(offset)) return true;
        }
    }
    theTag.logError(kFatal, 0, "Invalid FLAC header");
    return false;
}

bool FlacTag::checkForID3() {
    ID3Base reader(theFile, theTag);
    return reader.flacEntryHandle(*fileHandle, fileSize, theTag, realBase, realSize);
}

bool FlacTag::spanForFlacMarker() {
    // Whatever lies between the tag and the marker is skipped without a finding.
    const uint64_t at = fileHandle->spanForMarker(kMarker, realBase, fileSize);
    if (at == FileHandle::kNotFound) return false;
    realBase = at;
    realSize = fileSize - at;
    return true;
}

// --- Blocks ---

void FlacTag::walkBlocks() {
    // The contents are checked as the walk meets their blocks, so that each is read once
    // (the headers through the handle's read-ahead window, the data after them). Any
    // finding before the walk leaves them unchecked, and a walk that then stops at a
    // damaged header takes back what the checks found: the contents of a chain that does
    // not hold together are not reported.
    const size_t before = theTag.errorCount();
    bool checking = before == 0;
    MetadataBlock block;
    for (uint64_t at = offset;; at = block.nextOffset()) {
        if (!block.getBlock(*fileHandle, at, fileSize, theTag)) {
            theTag.eraseFindings(before, theTag.errorCount() - 1);
            return;
        }
        if (at == offset) {
            std::array<uint8_t, 4 + kStreamInfoRead> first;
            if (fileHandle->readInto(offset, first)) firstBlock_ = first;
            if (firstBlock_ && block.blockType == flac::kStreamInfo &&
                block.length >= kStreamInfoRead)
                streamInfo_ = FlacStreamInfo::decode(firstBlock_->data() + 4);
        }
        if (checking) checking = checkBlock(block, at == offset);
        if (block.isLastBlock) {
            firstFrameOffset_ = block.nextOffset();
            return;
        }
    }
}

bool FlacTag::checkBlock(const MetadataBlock& block, bool first) {
    if (first) {
        if (block.blockType != flac::kStreamInfo) {
            theTag.logError(kFatal, 0, "Missing StreamInfo metadatablock");
            return false;
        }
        return decodeStreamInfo(block);
    }
    if (theTag.cancelled()) return false;
    switch (block.blockType) {
        case flac::kVorbisComment:
            return getTags(block);
        case flac::kPicture:
            return getArt(block);
        case flac::kApplication:
            handleApplicationData(block);
            return true;
        default:
            return true;
    }
}

// Reads the block in one piece; the 24-bit length field keeps that below 16 MiB.
std::optional<Bytes> FlacTag::blockData(const MetadataBlock& block) {
    auto data = fileHandle->readDataAtOffset(block.dataOffset, block.length);
    if (!data) theTag.logError(kFile, block.dataOffset, "Read error");
    return data;
}

// Returns false only when the block is too short or unreadable. A zero sample rate is reported,
// yet the later blocks are still checked. Bytes 0A C4 42 read as 0x0AC442, and dropping the low 4
// bits leaves 0xAC44, or 44100.
bool FlacTag::decodeStreamInfo(const MetadataBlock& block) {
    if (block.length < kStreamInfoRead) {
        theTag.logError(kFatal, block.dataOffset, "Invalid STREAMINFO - insufficient data");
        return false;
    }
    auto data = fileHandle->readDataAtOffset(block.dataOffset, kStreamInfoRead);
    if (!data) {
        theTag.logError(kFile, block.dataOffset, "Read error");
        return false;
    }
    // The sample rate is the upper 20 bits of bytes 10 to 12.
    if ((be24(data->data() + 10) >> 4) == 0)
        theTag.logError(kContainer, block.dataOffset, "STREAMINFO frame sample rate is 0");
    return true;
}

bool FlacTag::getTags(const MetadataBlock& block) {
    auto data = blockData(block);
    if (!data) return false;
    // Must be set before the parser runs, since commentFileOffset adds it to positions inside the
    // block: position 40 in data at 1000 is reported at 1040.
    errorDataOffset = block.dataOffset;
    return getTags(data->data(), data->size());
}

bool FlacTag::getArt(const MetadataBlock& block) {
    errorDataOffset = block.dataOffset;
    auto data = blockData(block);
    if (!data) return false;
    const uint8_t* b = data->data();
    const uint64_t L = data->size();
    auto report = [&](const std::string& text) {
        theTag.logError(kFraming, block.dataOffset, text);
    };
    const auto overflows = [&] {
        report("Artwork block overflows");
        return true;
    };
    // Each length is 32 bits, so none of the offsets below can wrap.
    if (L < 8) return overflows();
    if (be32(b) >= 21) report("Artwork block contains invalid picture type");
    const uint64_t m = be32(b + 4);
    if (!fitsIn(8, m, L)) return overflows();
    auto mimeType = decodeASCII({b + 8, m});
    if (!mimeType) {
        report("Artwork block mime type cannot be represented as ASCII");
        return false;
    }
    if (*mimeType == "-->") {
        report("Artwork block mime type is an indirect reference");
        return true;
    }
    if (!fitsIn(8 + m, 4, L)) return overflows();
    const uint64_t d = be32(b + 8 + m);
    // The description (after its length) is not examined; the fixed fields follow it:
    // width, height, depth, colours and the picture's length.
    if (!fitsIn(12 + m, d + 20, L)) return overflows();
    const uint64_t p = be32(b + 28 + m + d);
    if (!fitsIn(32 + m + d, p, L)) return overflows();
    if (auto problem = theTag.validateImage({b + 32 + m + d, p}, *mimeType)) report(*problem);
    return true;
}

void FlacTag::handleApplicationData(const MetadataBlock& block) {
    // No room for the 4-byte application identifier.
    if (block.length <= 3)
        theTag.logError(kContainer, block.offset, "Invalid length for APPLICATION block");
}

// The caller must keep offset and length inside the buffer. The fallback result is used untested,
// relying on every byte being a character in ISO 8859-1: a lone 0xE9 is not valid UTF-8 and
// becomes é.
std::string FlacTag::allocUTF8StrAt(const uint8_t* bytes, uint64_t offset, uint64_t length) {
    const std::span<const uint8_t> text(bytes + offset, length);
    if (auto utf8 = decodeUTF8(text)) return std::move(*utf8);
    return *decodeLatin1(text);
}

}  // namespace vellicor
