// The ID3v2 tag reader: reads one tag wherever it lies in a file (at the start or end of
// an MP3 file, at the start of a FLAC or Monkey's Audio file, inside a chunk of a WAV,
// AIFF, DSF or DFF file), checks its header, footer and extended header, undoes a
// whole-tag unsynchronisation and walks the frames, handing each to ID3Frame.
//
// Reading a tag inside a container:
//   tag1 = std::make_unique<ID3TagHeader>(offset);
//   size_t before = theTag.errorCount();
//   if (!readID3Header(*tag1)) { tag1.reset(); /* errorCount() > before: stop */ }
//   else { tagEndOffset = walkEndOffset(*tag1); getFrames(); }
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/FileHandle.h"
#include "analysis/FormatAnalyser.h"
#include "formats/id3/ID3TagHeader.h"

namespace vellicor {

class Tag;

class ID3Base : public FormatAnalyser {
  public:
    // Binds the path and the record only; nothing is read.
    ID3Base(const std::string& path, Tag& tag);
    ~ID3Base() override;

    // The leading tag of a FLAC or Monkey's Audio file, read through the caller's open
    // handle (which stays the caller's). `tag` must be the record the reader was built
    // with. On an accepted header, audioBase/audioSize receive the audio region after
    // the tag. The frames are walked (and the fields validated) whatever the header gave.
    bool flacEntryHandle(FileHandle& handle, uint64_t fileSize, Tag& tag, uint64_t& audioBase,
                         uint64_t& audioSize);

    // Opens the file through the record; false (with a finding) when it cannot be opened
    // or is 10 bytes or smaller.
    bool setupFileForReading();
    // True when nothing is open; otherwise the close result ("Error closing the file").
    bool closeTheFile();

    // Reads and checks the tag whose offset (and isFooter) `header` holds. True when the
    // tag was accepted: `header` is complete and holds the tag's bytes.
    bool readID3Header(ID3TagHeader& header);
    // Walks the frames of tag1 from its first frame to tagEndOffset.
    bool getFrames();
    // Where the walk of an accepted tag stops: past the de-unsynchronised bytes when the
    // whole tag was de-unsynchronised, else past the frame area.
    static uint64_t walkEndOffset(const ID3TagHeader& header);

    // Byte readers over `bytes`, each 0 when the value would reach past validateEndOfs.
    uint64_t get16(uint64_t ofs) const;
    uint64_t getV2Size(uint64_t ofs) const;
    uint64_t getNaturalSize(uint64_t ofs) const;
    uint64_t getSynchSafeSize(uint64_t ofs) const;
    // error: 1 when the four bytes are not all inside the bound, 2 when one has bit 7 set.
    uint64_t getSynchSafeSizeWithErrors(uint64_t ofs, int& error) const;
    bool isValidFrameID(uint64_t ofs) const;

    bool missingID3Header() const { return missingID3; }

  protected:
    Tag& record() { return *record_; }
    FileHandle* handle() { return borrowed_ ? borrowed_ : (fileHandle ? &*fileHandle : nullptr); }

    std::unique_ptr<ID3TagHeader> tag1;
    uint64_t tagEndOffset = 0;
    uint64_t version = 0;
    const uint8_t* bytes = nullptr;
    uint64_t revision = 0;
    uint64_t flags = 0;
    uint64_t tagSize = 0;
    uint64_t totalTagSize = 0;
    bool unsynchronizedAll = false;
    bool isMP3 = false;
    uint64_t audioBase = 0;
    uint64_t audioSize = 0;
    bool hasID3V1Tag = false;
    uint64_t validateEndOfs = 0;
    bool missingID3 = false;

  private:
    // The steps of readID3Header, in order; each false when the tag is refused.
    // The ten header (or footer) bytes: an ID3v2 marker, a version and a size.
    bool readHeaderBytes(ID3TagHeader& header);
    // The version, the flag bits, and the tag size from the header.
    bool checkVersionAndFlags(const ID3TagHeader& header);
    // Where the tag starts (before its footer) and that it lies in the file.
    bool locateTag(ID3TagHeader& header);
    // The whole tag, de-unsynchronised when a 2.2 or 2.3 tag says so.
    bool readTagBytes(ID3TagHeader& header);
    // The extended header's size, which places the first frame.
    bool readExtendedHeader(ID3TagHeader& header);

    uint8_t headerBytes_[10] = {};
    FileHandle* borrowed_ = nullptr;
    Tag* record_;
};

}  // namespace vellicor
