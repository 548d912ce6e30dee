// One ID3v2 frame inside a tag's bytes: identifier checks and mapping onto the 2.3/2.4
// identifier set, flag normalisation to the 2.4 layout, group byte and data length
// indicator, per-frame unsynchronisation, and the decoders that record the frame's
// values on the record as metadata fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellicor {

class Tag;

class ID3Frame {
  public:
    // `data` points at the frame header inside the tag's bytes, `size` is header plus
    // frame data. A frame whose data length indicator is invalid is refused (isValid()
    // false). The frame may rewrite its own bytes when it undoes its unsynchronisation.
    ID3Frame(uint8_t* data, uint64_t size, uint64_t version, Tag& tag, uint64_t rawOffset);

    bool isValid() const { return valid_; }
    // Decodes the frame, records its fields and logs its findings.
    bool decodeFrame();
    // Logs "ID3 '<type>' frame: <text>" (Framing) at the frame's offset.
    void logError(const std::string& text);

    // Flags in the version 2.4 layout.
    static constexpr uint64_t kGrouping = 0x0040;
    static constexpr uint64_t kCompression = 0x0008;
    static constexpr uint64_t kEncryption = 0x0004;
    static constexpr uint64_t kUnsynchronisation = 0x0002;
    static constexpr uint64_t kDataLengthIndicator = 0x0001;

    uint64_t type = 0;
    uint64_t itype = 0;
    uint64_t initialType = 0;
    uint64_t rawOffset = 0;
    bool wasUnsynchronized = false;
    bool decoded = false;
    uint64_t size = 0;
    uint64_t dataSize = 0;
    uint64_t flags = 0;
    uint64_t version = 0;
    uint64_t frameGroup = 0;
    uint64_t dataIndSize = 0;
    uint64_t encoding = 0;
    bool ignore = false;

  private:
    enum class Encoding { Latin1, UTF16BOM, UTF16BE, UTF8 };

    void synchronize();
    Encoding encodingFor(uint8_t byte) const;
    void selectEncoding(uint64_t offset);
    static bool isWide(Encoding e) { return e == Encoding::UTF16BOM || e == Encoding::UTF16BE; }

    // Size, terminator included, of the string at `offset`; none (with a finding) when
    // it has no terminator inside the data.
    std::optional<uint64_t> terminatedSize(uint64_t offset, Encoding e);
    // The string of `length` bytes at `offset`, cut at the end of the data.
    std::string stringAt(uint64_t offset, uint64_t length, Encoding e);
    // The terminated string at `offset` decoded, and the offset just past it.
    std::optional<std::string> terminatedString(uint64_t offset, Encoding e, uint64_t& next);
    std::string restAt(uint64_t offset, Encoding e);
    std::string mergeValues(const std::string& text, bool trailingTest);
    std::string removeNils(const std::string& text);

    void decodeSimpleText();
    void decodeURL(uint64_t field);
    void decodeUserDefined(uint64_t field);
    void decodeComment(uint64_t field);
    void decodeGenre();
    void decodeRating();
    void decodePlayCount();
    void decodeOwnership();
    void decodeOwnerIdentifier(uint64_t field, uint64_t header);
    void decodeEncapsulatedObject();
    void decodeIdentification(uint64_t field, uint64_t header, uint64_t offset);
    void decodePicture();

    Tag& theTag;
    uint8_t* bytes = nullptr;
    uint8_t* dataBytes = nullptr;
    Encoding textEncoding_ = Encoding::Latin1;
    bool valid_ = true;
};

}  // namespace vellicor
