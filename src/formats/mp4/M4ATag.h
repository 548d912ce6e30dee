// The analyser of MPEG-4 family files (.m4a, .m4b, .m4v, .mp4): the top-level layout, the
// metadata item list, every track, the purchaser identification of protected files and
// the description of the first sound track.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "analysis/FormatAnalyser.h"
#include "formats/mp4/Atom.h"

namespace vellicor {

class M4ATag : public FormatAnalyser {
  public:
    // Runs the whole analysis; problems become findings on `tag`.
    M4ATag(const std::string& path, Tag& tag);
    ~M4ATag() override;

    static uint32_t get4(const uint8_t* buffer, size_t n);
    static uint16_t get2(const uint8_t* buffer, size_t n);

    // Places every sample of every sound track (Mp4AudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;
    // The last chunk of the first sound track, from the tails of its sample tables when
    // they lie within one window, must end within the file (Mp4AudioCheck.cpp).
    void checkAudioEnd(EndWindow& window, AudioProblems& problems) override;

  private:
    bool setupFileForReading();
    // Checks every track of "moov"; false when a track is broken or none can be played.
    bool validateTracks();
    // Checks one track; false after reporting why it is broken. Keeps the first sound track.
    bool validateTrack(std::unique_ptr<Atom>& track);
    // The audio check: the first sound track's media header and sample entry are there
    // and, for AAC, its elementary-stream descriptor holds a decoder configuration.
    void getAudioProperties();
    void closeFile();

    std::unique_ptr<Atom> root;
    std::unique_ptr<Atom> soundTrack;  // walked again from moov, so held apart
    Atom* moov = nullptr;
    Atom* udta = nullptr;
    Atom* meta = nullptr;
    Atom* ilst = nullptr;
    Atom* trak = nullptr;
    Atom* mdia = nullptr;
    Atom* minf = nullptr;
    Atom* stbl = nullptr;
    Atom* mdat = nullptr;
    Atom* stsdx = nullptr;
    Atom* mp4ax = nullptr;
    Atom* pinfx = nullptr;
    Atom* schix = nullptr;
    Atom* namex = nullptr;
    // Where the first sound track's sample tables lie (offset and size of each atom),
    // kept past the tree for the check of the stream's end.
    struct Extent {
        uint64_t content = 0;  // after the header
        uint64_t end = 0;
    };
    struct SampleTables {
        Extent chunkOffsets;  // stco, or co64 when `wide`
        bool wide = false;
        Extent samplesPerChunk;  // stsc
        Extent sampleSizes;      // stsz
    };
    std::optional<SampleTables> soundTables;
    bool haveFrameInfo = false;
    uint64_t videoTrackCount = 0;
    bool haveAudio = false;
};

}  // namespace vellicor
