// The deep check of a Monkey's Audio file (descriptor layout): the seek table's frame
// offsets increase and lie inside the audio data. Offsets count from the "MAC " header
// and are stored in 32 bits, so a file past 4 GiB wraps them; a drop by more than half
// the range is such a wrap, not a fault. Both checks hold the descriptor's extent of the
// frame data to the audio data.
#include "analysis/AudioProblems.h"
#include "analysis/EndWindow.h"
#include "analysis/RegionReader.h"
#include "base/ByteOrder.h"
#include "formats/ape_wv/ApeTag.h"

namespace vellicor {

namespace {
constexpr uint64_t kFirstDescriptorVersion = 3980;
constexpr uint64_t kTableWindow = 1 << 16;
}  // namespace

std::optional<uint64_t> ApeTag::frameDataEnd() const {
    if (isWV || macVersion < kFirstDescriptorVersion || descriptor.size() < 28) return std::nullopt;
    // From the descriptor size on: the sizes of the header, the seek table, the stored WAV
    // header, the frame data (64 bits, low word first) and the WAV data after the frames,
    // which follow one another in that order. No frame data says nothing.
    const uint8_t* d = descriptor.data();
    if (le32(d + 16) == 0 && le32(d + 20) == 0) return std::nullopt;
    uint64_t end = macStart;
    for (const uint64_t part :
         {uint64_t(le32(d)), uint64_t(le32(d + 4)), uint64_t(le32(d + 8)), uint64_t(le32(d + 12)),
          uint64_t(le32(d + 20)) << 32 | le32(d + 16), uint64_t(le32(d + 24))})
        end = addSat(end, part);
    return end;
}

void ApeTag::checkFrameDataEnd(RegionReader& region, uint64_t end, AudioProblems& problems) const {
    const uint64_t audioEnd = addSat(macStart, macSize);
    if (end > audioEnd)
        problems.add("The sound data reaches past the end of the file: %lu bytes missing", audioEnd,
                     end - audioEnd);
    else if (end < audioEnd && !tagsFill(region, end, audioEnd))
        problems.add("%lu bytes after the last frame are no known tag", end, audioEnd - end);
}

void ApeTag::checkAudioEnd(EndWindow& window, AudioProblems& problems) {
    const std::optional<uint64_t> end = frameDataEnd();
    if (!end) return;
    const uint64_t audioEnd = addSat(macStart, macSize);
    // Bytes after the frames are looked at when the window holds them all.
    if (*end < audioEnd && (audioEnd - *end > EndWindow::kSize || !window.tail(*end, audioEnd)))
        return;
    checkFrameDataEnd(window.region(), *end, problems);
}

void ApeTag::checkAudio(FileHandle& file, AudioProblems& problems) {
    if (isWV || macVersion < kFirstDescriptorVersion || descriptor.size() < 12 ||
        header.size() < 16)
        return;
    if (const std::optional<uint64_t> end = frameDataEnd()) {
        RegionReader region(file, 0, fileSize, kTableWindow);
        checkFrameDataEnd(region, *end, problems);
    }
    // After the descriptor size: the header's size, then the seek table's.
    const uint64_t headerBytes = le32(descriptor.data() + 4);
    const uint64_t tableBytes = le32(descriptor.data() + 8);
    const uint64_t totalFrames = le32(header.data() + 12);
    const uint64_t tableAt = addSat(addSat(macStart, descriptorSize), headerBytes);
    if (!fitsIn(tableAt, tableBytes, fileSize)) {
        problems.add("The seek table reaches past the end of the file", tableAt);
        return;
    }
    const uint64_t audioEnd = addSat(macStart, macSize);
    const uint64_t entries = std::min(tableBytes / 4, totalFrames);
    RegionReader table(file, tableAt, tableBytes, kTableWindow);
    uint64_t previous = 0, wraps = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.at(i * 4, 4);
        if (!e) return;
        uint64_t value = wraps + le32(e);
        if (i > 0 && value < previous && previous - value > 0x80000000u) {
            wraps += uint64_t(1) << 32;
            value += uint64_t(1) << 32;
        }
        if (i > 0 && value <= previous)
            problems.add("A seek table offset does not increase", tableAt + i * 4);
        else if (addSat(macStart, value) >= audioEnd)
            problems.add("A seek table offset lies past the audio data", tableAt + i * 4);
        previous = value;
    }
}

}  // namespace vellicor
