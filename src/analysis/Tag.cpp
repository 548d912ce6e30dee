/*
 * Opens a file for analysis, records findings about it and renders four-character codes for their
 * texts. setupFile yields a handle positioned at the start, which releaseFile later keeps for the
 * audio checks or closes. Findings go through logError, which takes their text from sharedText so
 * that repeats share one buffer.
 */
#include "analysis/Tag.h"

#include <cstdio>

namespace vellicor {

Tag::~Tag() = default;

std::optional<FileHandle> Tag::setupFile(const std::string& path, uint64_t& fileSize) {
    // System open calls end a path at its first NUL byte, so a path containing one could reach a
    // different file.
    if (path.empty() || path.find('\0') != std::string::npos) {
        logError(kFile, 0, "Cannot create URL to file");
        return std::nullopt;
    }
    std::string error;
    auto handle = FileHandle::openForReading(path, &error);
    if (!handle) {
        logError(kFile, 0, error.empty() ? "Unknown error opening file" : error);
        return std::nullopt;
    }
    handle->stopReadingWhen(cancel_);
    // The digest the deep check leaves takes in what the analysis reads in order from the
    // start, so that a format the analysis reads whole (Ogg) is not read again for it.
    if (digest_ && settings_.CheckAudio) handle->tapDigest(digest_, false);
    modifiedAtOpen_ = handle->modifiedAtOpen();
    fileSize = handle->seekToEnd();
    fileSize_ = fileSize;
    // Measuring the size left the position at the end of the file.
    handle->seekToOffset(0);
    return handle;
}

bool Tag::releaseFile(FileHandle&& file) {
    if (settings_.CheckAudio || settings_.CheckAudioEnds) {
        file_.emplace(std::move(file));
        return true;
    }
    return file.closeTheFile();
}

void Tag::logError(int32_t type, uint64_t offset, std::string_view reason) {
    if (!errors_) {
        errors_.emplace();
        errors_->reserve(5);
    }
    errors_->push_back(LogError{type, offset, sharedText(reason)});
}

FindingText Tag::sharedText(std::string_view reason) {
    if (const auto it = sharedTexts_.find(reason); it != sharedTexts_.end()) return *it;
    if (sharedTexts_.size() < kMostSharedTexts) return *sharedTexts_.emplace(reason).first;
    // The full set stops growing, so further new texts are compared only with the eight latest, a
    // ring whose oldest slot is overwritten next.
    for (const FindingText& text : recentTexts_)
        if (text == reason) return text;
    FindingText text(reason);
    recentTexts_[nextRecentText_] = text;
    nextRecentText_ = (nextRecentText_ + 1) % recentTexts_.size();
    return text;
}

std::string Tag::allocIDString(uint64_t code) {
    std::string out;
    // Only the low 32 bits count, highest byte first: 0xA96E616D gives the bytes C2 A9, then
    // "nam".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned b = unsigned(code >> shift) & 0xff;
        if (b < 32 || (b >= 127 && b <= 159)) {
            char group[8];
            std::snprintf(group, sizeof group, "{0x%02x}", b);
            out += group;
        } else if (b < 0x80) {
            out += char(b);
        } else {  // ISO 8859-1 byte as UTF-8
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace vellicor
