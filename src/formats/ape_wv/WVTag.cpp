#include "formats/ape_wv/WVTag.h"

#include <algorithm>
#include <cstring>

#include "scan/LogError.h"
#include "scan/Tag.h"

namespace vellicor {

WVTag::WVTag(const std::string& path, Tag& tag) : ApeTag(path, tag, BindOnly{}) {
    isWV = true;
    // No ID3v1 check: the APE tag is looked for in the last 32 bytes only.
    if (setupFileForReading() && verifyMarker()) checkForAPE();
    if (blk1) validateFile();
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
    blk1.emplace();
    std::copy(first->begin(), first->end(), blk1->begin());
    firstBlock = WvBlockHeader::decode(blk1->data());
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
        version = block.version;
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
        if (addSat(next, WvBlockHeader::kSize) > macSize) {
            theTag.logError(kFile, next, "The audio stream appears to be damaged");
            break;
        }
        const std::optional<Bytes> bytes = readAt(next, WvBlockHeader::kSize);
        if (!bytes) {
            theTag.logError(kFile, next, "Read error");
            blk1.reset();
            return false;
        }
        if (!WvBlockHeader::hasMarker(bytes->data())) {
            theTag.logError(kFile, next, "Missing 'wvpk' header");
            blk1.reset();
            return false;
        }
        offset = next;
        block = WvBlockHeader::decode(bytes->data());
    }
    if (blockIndex != 0 || sampleFrames == 0xFFFFFFFF) lookForSampleFramesAtEnd();
    blk1.reset();
    return true;
}

void WVTag::lookForSampleFramesAtEnd() {
    // Windows from the end of the audio data backwards, overlapping by one header, so
    // every header lies wholly inside some window.
    sampleFrames = 0;
    Bytes window(kEndSearchWindow);
    for (uint64_t end = macSize;;) {
        const uint64_t start = end >= kEndSearchWindow ? end - kEndSearchWindow : 0;
        const uint64_t length = end - start;
        if (length < WvBlockHeader::kSize) break;
        const std::span<uint8_t> bytes(window.data(), length);
        if (!fileHandle->readInto(start, bytes)) {
            theTag.logError(kFile, start, "Read error");
            break;
        }
        // The last "wvpk" whose whole header lies in the window.
        const uint8_t* found = nullptr;
        for (uint64_t reach = length - WvBlockHeader::kSize + 1; reach > 0 && !found;) {
            const void* w = memrchr(bytes.data(), 'w', reach);
            if (!w) break;
            const uint8_t* p = static_cast<const uint8_t*>(w);
            if (WvBlockHeader::hasMarker(p))
                found = p;
            else
                reach = uint64_t(p - bytes.data());
        }
        if (!found) {
            if (length != kEndSearchWindow) break;
            end = start + WvBlockHeader::kSize;
            continue;
        }
        const WvBlockHeader last = WvBlockHeader::decode(found);
        if (last.isFinal()) sampleFrames = last.totalSamples + last.blockIndex;
        break;
    }
    if (sampleFrames == 0) theTag.logError(kFile, 0, "Cannot locate audio information");
}

}  // namespace vellicor
