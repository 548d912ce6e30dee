#include "formats/ape_wv/WVTag.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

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
        if (addSat(next, WvBlockHeader::kSize) > macSize) {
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

namespace {

// The last "wvpk" in `bytes` whose whole header lies inside them, or null.
const uint8_t* lastBlockHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < WvBlockHeader::kSize) return nullptr;
    for (uint64_t reach = bytes.size() - WvBlockHeader::kSize + 1; reach > 0;) {
        const void* w = memrchr(bytes.data(), 'w', reach);
        if (!w) return nullptr;
        const uint8_t* p = static_cast<const uint8_t*>(w);
        if (WvBlockHeader::hasMarker(p)) return p;
        reach = uint64_t(p - bytes.data());
    }
    return nullptr;
}

}  // namespace

void WVTag::lookForSampleFramesAtEnd() {
    // Windows from the end of the audio data backwards, each overlapping the next by one
    // header, so every header lies wholly inside some window. The final block is nearly
    // always in the first window; past it, each read fetches twice as many windows as the
    // one before, up to kWindowsPerRead. Should such a read fail, its windows are read
    // one by one, so that a read error names the window it happened in.
    struct Window {
        uint64_t start;
        uint64_t length;
    };
    sampleFrames = 0;
    std::vector<Window> windows;
    Bytes region, single;
    bool searching = true;
    for (uint64_t end = macSize, perRead = 1; searching;
         perRead = std::min(perRead * 2, kWindowsPerRead)) {
        windows.clear();
        for (uint64_t e = end; windows.size() < perRead;) {
            const uint64_t start = e >= kEndSearchWindow ? e - kEndSearchWindow : 0;
            windows.push_back({start, e - start});
            if (e - start != kEndSearchWindow) break;
            e = start + WvBlockHeader::kSize;
        }
        const uint64_t regionStart = windows.back().start;
        region.resize(end - regionStart);
        const bool haveRegion = fileHandle->readInto(regionStart, region);
        for (const Window& w : windows) {
            if (w.length < WvBlockHeader::kSize) {
                searching = false;
                break;
            }
            std::span<const uint8_t> bytes(region.data() + (w.start - regionStart), w.length);
            if (!haveRegion) {
                single.resize(w.length);
                if (!fileHandle->readInto(w.start, single)) {
                    theTag.logError(kFile, w.start, "Read error");
                    searching = false;
                    break;
                }
                bytes = single;
            }
            if (const uint8_t* found = lastBlockHeader(bytes)) {
                const WvBlockHeader last = WvBlockHeader::decode(found);
                if (last.isFinal()) sampleFrames = last.totalSamples + last.blockIndex;
                searching = false;
                break;
            }
            if (w.length != kEndSearchWindow) {
                searching = false;
                break;
            }
            end = w.start + WvBlockHeader::kSize;
        }
    }
    if (sampleFrames == 0) theTag.logError(kFile, 0, "Cannot locate audio information");
}

}  // namespace vellicor
