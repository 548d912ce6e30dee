// The analyser of MP3 and MP2 files: detects an ID3v1 tag and an APEv2 footer at the end,
// reads the ID3v2 tag at the start and one located through a 2.4 footer at the end, walks
// the frames of the tag it keeps, and searches the audio region for the first MPEG audio
// frame, reporting bytes before it and a region without any.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "formats/id3/ID3Base.h"

namespace vellicor {

class ID3Tag : public ID3Base {
  public:
    // The whole analysis; the file is closed before the constructor returns.
    ID3Tag(const std::string& path, Tag& tag);

    static uint64_t get4(const uint8_t* bytes, uint64_t offset);
    // MPEG audio frame header tests on 4 bytes.
    static bool isValidHeader(const uint8_t* bytes);
    void getVersionLayerScanrate(const uint8_t* buffer, uint64_t offset);
    // Length in bytes of the frame whose valid header is at `bytes`.
    static uint64_t frameLength(const uint8_t* bytes);

    // Xing/Info and VBRI tests on the first 58 bytes of a frame whose header was parsed.
    bool lookForXingInfo(const uint8_t* frame) const;
    bool lookForVbriInfo(const uint8_t* frame) const;

    // The bytes the search reads at once: large enough for few reads, small enough that
    // a file of any size is searched in the same memory.
    static constexpr uint64_t kSearchWindow = 1 << 20;

    // Walks every MPEG frame of the audio region (MpegAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;
    // The last frames in the window at the end, and the Xing, Info or VBRI header's byte
    // count (MpegAudioCheck.cpp).
    void checkAudioEnd(EndWindow& window, AudioProblems& problems) override;

  protected:
    void finishInit();
    bool checkForID3V1Tag();
    bool checkForAPE();
    bool lookForXingInfoVbriHeader();
    bool lookForXingInfoVbriHeaderAtOffset(uint64_t offset, const uint8_t* data);
    void getFrameHeader();
    // Where the audio ends: before the APE tag, the ID3v1 tag and a footer-located tag.
    uint64_t audioEnd() const;
    // Keeps the first 58 bytes of the frame at `offset` that holds an info header.
    void keepInfoFrame(uint64_t offset, const uint8_t* frame);

    std::unique_ptr<ID3TagHeader> tag2;
    bool foundAudioFrame = false;
    bool multipleTags = false;
    uint64_t ape_size = 0;
    uint64_t ape_offset = 0;
    uint64_t ape_version = 0;
    bool ape_hasHeader = false;
    bool hasAPE = false;
    uint64_t ape_count = 0;
    uint64_t ape_flags = 0;

    uint64_t ID3V1Offset = 0;
    uint64_t actualAudioBase = 0;
    uint64_t frameVersion = 0;
    uint64_t frameLayer = 0;
    uint64_t frameSamplerate = 0;
    uint64_t frameChannelmode = 0;
    uint64_t bitrateIndex = 0;
    uint64_t footerTagStart = 0;  // header offset of a footer-located tag read, 0 for none
    // The frame with the Xing, Info or VBRI header the analysis found, if any.
    std::optional<uint64_t> infoFrameOffset;
    std::array<uint8_t, 58> infoFrame{};
};

}  // namespace vellicor
