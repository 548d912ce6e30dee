// The analyser of Monkey's Audio files: finds the "MAC " header (reading a leading ID3v2
// tag on the way), notes an ID3v1 tag, reads an APE tag (APEv1 or APEv2) at the end of
// the file and walks its items, and checks the header far enough to know that the file's
// properties can be read. It is also the base of the WavPack analyser, which reuses the
// file handling, the APE tag reader and the item walk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "analysis/FileHandle.h"
#include "analysis/FormatAnalyser.h"
#include "analysis/RegionReader.h"

namespace vellicor {

class ApeTag : public FormatAnalyser {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    ApeTag(const std::string& path, Tag& tag);

    // The smallest file examined: anything of this size or below is refused.
    static constexpr uint64_t kMinimumFileSize = 41;

    // Checks the seek table of a Monkey's Audio file (MonkeySeekTableCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;
    // The frame data the descriptor declares must end within the audio data (read by the
    // analysis: nothing is read here).
    void checkAudioEnd(EndWindow& window, AudioProblems& problems) override;

  protected:
    // Binds the path and the record only, for a subclass that runs its own analysis.
    struct BindOnly {};
    ApeTag(const std::string& path, Tag& tag, BindOnly);

    // Opens the file; false when it cannot be opened or is too small. A too-small file
    // stays open, so later reads start at offset 0.
    bool setupFileForReading();
    bool checkForAPE();
    void getAPETags();
    void closeFile();

    // Exactly `length` bytes at `offset`, or none (also when nothing is open).
    std::optional<Bytes> readAt(uint64_t offset, uint64_t length);

    uint64_t macStart = 0;  // the "MAC " header; 0 for WavPack
    uint64_t macSize = 0;   // audio data from macStart, up to the APE tag when there is one
    uint64_t macVersion = 0;
    bool hasID3V1 = false;
    bool hasAPE = false;
    uint32_t ape_version = 0;
    uint64_t ape_size = 0;  // the item area: the footer's tag size - 32
    uint32_t ape_count = 0;
    uint64_t ape_base = 0;  // file offset of the item area
    Bytes ape_data;         // the item area while the analysis runs
    bool isWV = false;

    // The header as read: the descriptor's size field (new layout), the descriptor from
    // macStart + 8, and the header that follows it (or, in the old layout, the 70 bytes
    // from macStart + 6).
    uint32_t descriptorSize = 0;
    Bytes descriptor;
    Bytes header;

  private:
    bool verifyMarker();
    bool checkForID3();
    bool spanForApeMarker();
    void checkForID3V1Tag();
    void validateFile();
    bool validateOld();
    bool validateNew();
    // One item at `offset` of the item area: false when the walk must end there; on
    // true, `length` is the bytes the item occupies.
    bool checkItem(uint64_t offset, uint64_t& length);
    void getArtwork(std::span<const uint8_t> value, uint64_t offset);
    // Where the descriptor says the frame data and the WAV data after it end; none in the
    // old layout, which does not say, and when it declares no frame data.
    std::optional<uint64_t> frameDataEnd() const;
    // That end against the audio data: inside it, and followed by tags alone (`region`
    // holds the bytes from `end` to the end of the audio data).
    void checkFrameDataEnd(RegionReader& region, uint64_t end, AudioProblems& problems) const;
};

}  // namespace vellicor
