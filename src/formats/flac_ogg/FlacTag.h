// The analyser of native FLAC files (.flac): the stream marker (after a leading ID3v2 tag,
// if any), the chain of metadata blocks, STREAMINFO, Vorbis comments, pictures and
// APPLICATION blocks. Vorbis comments are checked, never recorded as fields; the only
// fields of a FLAC file are those of its leading ID3v2 tag.
//
// The Vorbis comment parser and the file opening and closing also serve OggTag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/FormatAnalyser.h"
#include "formats/flac_ogg/FlacFrameWalk.h"
#include "formats/flac_ogg/MetadataBlock.h"

namespace vellicor {

class FlacTag : public FormatAnalyser {
  public:
    // Runs the whole analysis; problems become findings on `tag`.
    FlacTag(const std::string& path, Tag& tag);
    ~FlacTag() override;

    // Where the audio frames begin: just past the block with the last-block flag; 0 when
    // the block walk did not reach it.
    uint64_t firstFrameOffset() const { return firstFrameOffset_; }

    // Walks every frame against STREAMINFO (FlacAudioCheck.cpp).
    void checkAudio(FileHandle& file, AudioProblems& problems) override;
    // The last frame in the window at the end, against STREAMINFO (FlacAudioCheck.cpp).
    void checkAudioEnd(EndWindow& window, AudioProblems& problems) override;

  protected:
    struct Unanalysed {};
    // Binds the path and the record only, for a subclass that does its own walk.
    FlacTag(const std::string& path, Tag& tag, Unanalysed);

    // Opens the file; false when it cannot be opened or is 41 bytes or shorter.
    bool setupFileForReading();
    // Closes the file; a failure is reported only when the record holds no finding yet.
    bool closeFile();

    // The Vorbis comment parser over one comment block (the vendor text, the count and
    // the NAME=value comments); always true. Positions inside the bytes become file
    // offsets through commentFileOffset.
    bool getTags(const uint8_t* bytes, uint64_t length);
    // The check of one comment text found at `position` inside the parsed bytes.
    void postField(const std::string& text, uint64_t position);
    // The file offset of a position inside the comment bytes being parsed.
    virtual uint64_t commentFileOffset(uint64_t position) const {
        return errorDataOffset + position;
    }

    // The bytes as UTF-8 or, when they are not valid UTF-8, as ISO 8859-1.
    static std::string allocUTF8StrAt(const uint8_t* bytes, uint64_t offset, uint64_t length);

    uint64_t offset = 0;           // first byte after the "fLaC" marker
    uint64_t errorDataOffset = 0;  // data offset of the comment or picture block in hand
    uint64_t realBase = 0;         // the "fLaC" marker after a leading ID3v2 tag
    uint64_t realSize = 0;         // file size - realBase

  private:
    bool verifyMarker();
    bool checkForID3();
    bool spanForFlacMarker();
    // Walks the blocks from `offset` to the last one, reporting what is wrong with the
    // chain and, in a file without findings before it, with their contents.
    void walkBlocks();
    // The content check of one block (`first`: the first of the chain); false when the
    // checks stop there.
    bool checkBlock(const MetadataBlock& block, bool first);
    bool decodeStreamInfo(const MetadataBlock& block);
    bool getTags(const MetadataBlock& block);
    bool getArt(const MetadataBlock& block);
    void handleApplicationData(const MetadataBlock& block);
    // The whole data of a block, or none after a "Read error".
    std::optional<Bytes> blockData(const MetadataBlock& block);

    uint64_t firstFrameOffset_ = 0;
    FlacStreamInfo streamInfo_;  // read by the block walk, from a first block of its type
    // The first block's header and the 18 bytes after it, whatever its type, for the deep
    // check; none when the file does not hold them.
    std::optional<std::array<uint8_t, 22>> firstBlock_;
};

}  // namespace vellicor
