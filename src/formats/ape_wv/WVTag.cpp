#include "formats/ape_wv/WVTag.h"

#include "analysis/LogError.h"
#include "analysis/Tag.h"

namespace vellicor {

WVTag::WVTag(const std::string& path, Tag& tag) : ApeTag(path, tag, BindOnly{}) {
    isWV = true;
    // No ID3v1 check: the APE tag is looked for in the last 32 bytes only.
    if (setupFileForReading() && verifyMarker()) {
        checkForAPE();
        validateFile();
    }
    if (hasAPE) getAPETags();
    ape_data = Bytes();
    closeFile();
}

bool WVTag::verifyMarker() {
    // A WavPack file begins with its first block: nothing before it is skipped.
    const std::optional<Bytes> first = readAt(0, WvBlockHeader::kSize);
    if (!first) {
        theTag.logError(kFile, 0, "Read error");
        return false;
    }
    macSize = fileSize;
    if (!WvBlockHeader::hasMarker(first->data())) {
        theTag.logError(kFile, 0, "Missing 'wvpk' header");
        return false;
    }
    firstBlock = WvBlockHeader::decode(first->data());
    return true;
}

bool WVTag::validateFile() {
    // Only the 32-byte headers are read; the audio data between them is not.
    uint64_t offset = 0;
    WvBlockHeader block = firstBlock;
    uint32_t flags = 0;       // a block with no flags keeps the previous block's
    uint64_t blockIndex = 1;  // stays non-zero when the first block's version is refused
    for (;;) {
        if (block.flags != 0) flags = block.flags;
        if (!block.hasKnownVersion()) {
            theTag.logError(kFile, offset, "Invalid codec version");
            break;
        }
        if (block.totalSamples != 0) sampleFrames = block.totalSamples;
        blockIndex = block.blockIndex;
        if (WvBlockHeader::sampleRateIndex(flags) == WvBlockHeader::kUnknownRateIndex)
            theTag.logError(kFile, offset, "The sample rate is unknown");
        if (flags & WvBlockHeader::kFinalBlock) break;

        const uint64_t next = block.nextOffset(offset);
        if (!fitsIn(next, WvBlockHeader::kSize, macSize)) {
            theTag.logError(kFile, next, "The audio stream appears to be damaged");
            break;
        }
        const std::optional<Bytes> bytes = readAt(next, WvBlockHeader::kSize);
        if (!bytes) {
            theTag.logError(kFile, next, "Read error");
            return false;
        }
        if (!WvBlockHeader::hasMarker(bytes->data())) {
            theTag.logError(kFile, next, "Missing 'wvpk' header");
            return false;
        }
        offset = next;
        block = WvBlockHeader::decode(bytes->data());
    }
    if (blockIndex != 0 || sampleFrames == 0xFFFFFFFF) lookForSampleFramesAtEnd();
    return true;
}

void WVTag::lookForSampleFramesAtEnd() {
    // The final block is nearly always in the last window of the audio data.
    static constexpr uint8_t kMarker[] = {'w', 'v', 'p', 'k'};
    sampleFrames = 0;
    uint64_t readError = FileHandle::kNotFound;
    const uint64_t at =
        fileHandle->spanBackForMarker(kMarker, WvBlockHeader::kSize, 0, macSize, &readError);
    if (readError != FileHandle::kNotFound) theTag.logError(kFile, readError, "Read error");
    uint8_t bytes[WvBlockHeader::kSize];
    if (at != FileHandle::kNotFound && fileHandle->readInto(at, bytes)) {
        const WvBlockHeader last = WvBlockHeader::decode(bytes);
        if (last.isFinal()) sampleFrames = last.totalSamples + last.blockIndex;
    }
    if (sampleFrames == 0) theTag.logError(kFile, 0, "Cannot locate audio information");
}

}  // namespace vellicor
