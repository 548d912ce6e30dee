/*
 * Analyses one audio file from within the constructor, so a finished Tag already holds its values
 * and findings. getTheTag() picks the analyser by path and hands it the record, then runs the
 * audio check the settings ask for and adds the modification date and privacy findings. The order
 * matters: setupFile() leaves the file size and the status at opening behind, and the end check
 * and readModDate() use them.
 */
#include "scan/Tag.h"

#include <cstdio>

#include "fields/FieldTable.h"
#include "scan/AudioProblems.h"
#include "scan/DateFormat.h"
#include "scan/Dispatch.h"
#include "scan/EndWindow.h"

namespace vellicor {

Tag::Tag(const std::string& path, const Settings& settings, ContentDigest* digest,
         const std::atomic<bool>* cancelled)
    : path_(path),
      settings_(settings),
      imageBudget_(ImageBudget::kPixelsPerFile, cancelled),
      digest_(digest),
      cancel_(cancelled) {
    values_.reserve(222);
    getTheTag();
    interrupted_ = Tag::cancelled();
}

Tag::~Tag() = default;

void Tag::getTheTag() {
    const DispatchRow* row = dispatchRowFor(path_);
    if (!row) {
        logError(kContainer, 0,
                 "File must be aif, aifc, aiff, ape, dff, dsf, flac, mp3, m4a, m4b, m4v, mp4, "
                 "oga, ogg, opus, wav or wv");
        return;
    }
    tagType_ = row->tagType;  // set first: field validation inside the analyser reads it
    if (row->make) lowLevelRep_ = row->make(path_, *this);
    // A fatal finding or a cancelled scan skips only the audio check; the date and the privacy
    // findings are still added.
    if (lowLevelRep_ && !hasFatalFinding() && !cancelled()) {
        if (settings_.CheckAudio)
            runAudioCheck();
        else if (settings_.CheckAudioEnds)
            runAudioEndCheck();
    }
    readModDate();
    addPrivacyFindings();
}

bool Tag::hasFatalFinding() const {
    if (errors_)
        for (const LogError& e : *errors_)
            if (e.logtype == kFatal) return true;
    return false;
}

void Tag::runAudioCheck() {
    // The analyser closed its handle; the check reads through one of its own. A file that
    // cannot be opened again was reported by the analysis already.
    auto file = FileHandle::openForReading(path_, nullptr);
    if (!file) return;
    file->stopReadingWhen(cancel_);
    AudioProblems problems;
    // Attached before checkAudio() reads and finished before the handle is closed.
    if (digest_) file->tapDigest(digest_);
    lowLevelRep_->checkAudio(*file, problems);
    if (digest_) digestComplete_ = file->finishDigest();
    file->closeTheFile();
    problems.reportTo(*this);
}

void Tag::runAudioEndCheck() {
    EndWindow window(path_, fileSize_);
    AudioProblems problems;
    lowLevelRep_->checkAudioEnd(window, problems);
    problems.reportTo(*this);
}

void Tag::readModDate() {
    // The status taken when the analysis opened the file saves asking for it again.
    modDate_ = modifiedAtOpen_ ? getDateTimeFormat(*modifiedAtOpen_) : modificationDateOf(path_);
    if (!modDate_) logError(kFile, 0, "Cannot query file info");
}

void Tag::addPrivacyFindings() {
    if (!settings_.LogPriv) return;
    if (ivalueExists(field::owner)) logError(kPrivacy, 0, "Owner information is embedded");
    if (ivalueExists(field::identification))
        logError(kPrivacy, 0, "Identification information is embedded");
}

std::optional<FileHandle> Tag::setupFile(const std::string& path, uint64_t& fileSize) {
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
    modifiedAtOpen_ = handle->modifiedAtOpen();
    fileSize = handle->seekToEnd();
    fileSize_ = fileSize;
    // Undoes the move to the end that gave the size, so the caller starts at byte 0.
    handle->seekToOffset(0);
    return handle;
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
    // The first kMostSharedTexts distinct texts are kept for good. Later ones go into the ring
    // recentTexts_, where the slot at nextRecentText_ is overwritten next, so the store stays
    // bounded however many different texts one file gives.
    if (sharedTexts_.size() < kMostSharedTexts) return *sharedTexts_.emplace(reason).first;
    for (const FindingText& text : recentTexts_)
        if (text == reason) return text;
    FindingText text(reason);
    recentTexts_[nextRecentText_] = text;
    nextRecentText_ = (nextRecentText_ + 1) % recentTexts_.size();
    return text;
}

std::string Tag::allocIDString(uint64_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned b = unsigned(code >> shift) & 0xff;
        // Control codes, 0 to 31 and 127 to 159, become a group such as {0x00}: six characters,
        // which fit group[8] with the closing NUL.
        if (b < 32 || (b >= 127 && b <= 159)) {
            char group[8];
            std::snprintf(group, sizeof group, "{0x%02x}", b);
            out += group;
        } else if (b < 0x80) {
            out += char(b);
        } else {  // ISO 8859-1 byte as UTF-8
            // Only 0xA0 to 0xFF get here, and two bytes hold each: 0xA9 gives 0xC0 | 2 = 0xC2,
            // then 0x80 | 0x29 = 0xA9.
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

}  // namespace vellicor
