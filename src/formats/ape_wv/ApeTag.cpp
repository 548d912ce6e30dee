#include "formats/ape_wv/ApeTag.h"

#include <cstring>

#include "analysis/LogError.h"
#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/ape_wv/ApeFooter.h"
#include "formats/id3/ID3Base.h"
#include "formats/id3/ID3v1Marker.h"

namespace vellicor {

namespace {

constexpr uint8_t kMacMarker[4] = {'M', 'A', 'C', ' '};
// Versions from this one on start with a descriptor; older ones store a WAV header.
constexpr uint64_t kFirstDescriptorVersion = 3980;
constexpr uint32_t kUsualDescriptorSize = 52;

}  // namespace

ApeTag::ApeTag(const std::string& path, Tag& tag, BindOnly) : FormatAnalyser(path, tag) {}

ApeTag::ApeTag(const std::string& path, Tag& tag) : ApeTag(path, tag, BindOnly{}) {
    if (setupFileForReading() && verifyMarker()) {
        checkForID3V1Tag();
        checkForAPE();
    }
    validateFile();
    if (hasAPE) getAPETags();
    ape_data = Bytes();
    closeFile();
}

bool ApeTag::setupFileForReading() {
    if (!openFile()) return false;
    if (fileSize <= kMinimumFileSize) {
        theTag.logError(kFile, 0, "Invalid file size for APE file");
        return false;
    }
    return true;
}

void ApeTag::closeFile() {
    if (!FormatAnalyser::closeFile()) theTag.logError(kFile, 0, "Error closing the file");
}

std::optional<Bytes> ApeTag::readAt(uint64_t offset, uint64_t length) {
    if (!fileHandle) return std::nullopt;
    return fileHandle->readDataAtOffset(offset, length);
}

// --- Finding the header ---

bool ApeTag::verifyMarker() {
    const std::optional<Bytes> start = readAt(0, 8);
    if (!start) {
        theTag.logError(kFile, 0, "Read error");
        return false;
    }
    macSize = fileSize;
    macStart = 0;
    if (std::memcmp(start->data(), kMacMarker, 4) == 0) return true;
    if (std::memcmp(start->data(), "ID3", 3) == 0) {
        if (!checkForID3()) {
            theTag.logError(kFile, 0, "Error extracting ID3v2 tag");
            return false;
        }
        if (theTag.settings().LogID3v1) theTag.logError(kFile, 0, "File contains an ID3v2 tag");
    }
    if (spanForApeMarker()) return true;
    theTag.logError(kFile, 0, "Missing 'MAC ' header");
    return false;
}

bool ApeTag::checkForID3() {
    // The tag's frames go to the record and its fields are validated there; on an
    // accepted header the audio data is taken to start after the tag.
    ID3Base reader(theFile, theTag);
    return reader.flacEntryHandle(*fileHandle, fileSize, theTag, macStart, macSize);
}

bool ApeTag::spanForApeMarker() {
    const uint64_t found =
        fileHandle->spanForMarker(kMacMarker, macStart, addSat(macStart, macSize));
    if (found == FileHandle::kNotFound || !fileHandle->seekToOffset(found + 4)) return false;
    macStart = found;
    macSize = fileSize - found;
    return true;
}

// --- Tags at the end ---

void ApeTag::checkForID3V1Tag() {
    switch (probeID3v1(*fileHandle, fileSize)) {
        case ID3v1Marker::Unreadable:
            theTag.logError(kFile, fileSize - 128, "Read error");
            return;
        case ID3v1Marker::None:
            return;
        case ID3v1Marker::Present:
            break;
    }
    hasID3V1 = true;
    if (theTag.settings().LogID3v1) theTag.logError(kFile, fileSize - 128, "Contains an ID3V1 tag");
}

bool ApeTag::checkForAPE() {
    // The footer ends where an ID3v1 tag begins. A file too small to hold both has no
    // APE tag.
    const uint64_t reach = hasID3V1 ? 128 + ApeFooter::kSize : ApeFooter::kSize;
    if (fileSize < reach) return false;
    const uint64_t footerOffset = fileSize - reach;
    const std::optional<Bytes> footerBytes = readAt(footerOffset, ApeFooter::kSize);
    if (!footerBytes) {
        theTag.logError(kFile, 0, "Read error");
        return false;
    }
    const std::optional<ApeFooter> footer = ApeFooter::decode(*footerBytes);
    if (!footer) return false;
    ape_version = footer->version;
    ape_count = footer->count;
    // The item area must lie inside the file before the footer. The size is checked
    // before anything is derived from it, so a damaged footer leaves the end of the
    // audio data where it was.
    if (footer->tagSize < ApeFooter::kSize || footer->tagSize - ApeFooter::kSize > footerOffset) {
        theTag.logError(kFile, 0, "Read error");
        return false;
    }
    ape_size = footer->tagSize - ApeFooter::kSize;
    ape_base = footerOffset - ape_size;
    macSize = ape_base > macStart ? ape_base - macStart : 0;

    if (footer->hasHeader()) {
        const std::optional<Bytes> headerBytes =
            ape_base >= ApeFooter::kSize ? readAt(ape_base - ApeFooter::kSize, ApeFooter::kSize)
                                         : std::nullopt;
        if (!headerBytes) {
            theTag.logError(kFile, 0, "Read error");
            return false;
        }
        // The audio data ends where the tag's header starts.
        if (ApeFooter::validateSignature(*headerBytes))
            macSize = macSize > ApeFooter::kSize ? macSize - ApeFooter::kSize : 0;
    }

    std::optional<Bytes> items = readAt(ape_base, ape_size);
    if (!items) {
        theTag.logError(kFile, 0, "Read error");
        return false;
    }
    ape_data = std::move(*items);
    hasAPE = true;
    return true;
}

// --- The header ---

void ApeTag::validateFile() {
    const std::optional<Bytes> start = readAt(macStart, 6);
    if (!start) {
        theTag.logError(kFile, macStart, "Read error");
        return;
    }
    macVersion = le16(start->data() + 4);
    const bool ok = macVersion >= kFirstDescriptorVersion ? validateNew() : validateOld();
    if (!ok) theTag.logError(kFile, macStart, "Cannot extract file properties");
}

bool ApeTag::validateOld() {
    // The old header: 26 bytes of fields, then the stored WAV header from macStart + 32.
    std::optional<Bytes> fields = readAt(addSat(macStart, 6), 26 + 44);
    if (!fields) {
        theTag.logError(kFile, macStart, "Read error");
        return false;
    }
    header = std::move(*fields);
    if (std::memcmp(header.data() + 26 + 16, "WAVEfmt ", 8) != 0)
        theTag.logError(kFile, macStart, "Cannot determine audio properties");
    return true;
}

bool ApeTag::validateNew() {
    std::optional<Bytes> desc = readAt(addSat(macStart, 8), 68);
    if (!desc) {
        theTag.logError(kFile, macStart, "Read error");
        return false;
    }
    descriptor = std::move(*desc);
    descriptorSize = le32(descriptor.data());
    if (descriptorSize == kUsualDescriptorSize) {
        // The 68 bytes hold the rest of the descriptor and the whole header after it.
        header.assign(descriptor.begin() + (kUsualDescriptorSize - 8), descriptor.end());
        return true;
    }
    // The header follows the descriptor, wherever the descriptor starts.
    std::optional<Bytes> after = readAt(addSat(macStart, descriptorSize), 24);
    if (!after) {
        theTag.logError(kFile, macStart, "Read error");
        return false;
    }
    header = std::move(*after);
    return true;
}

}  // namespace vellicor
