// The analysis of one file, the record's constructor: the driver picks the analyser from
// the dispatch table, runs it, then the audio check the settings ask for, and adds what
// the record says of every file (modification date, privacy findings). Defined here, above
// the analysers, so that the record they report to never reaches back up to them.
#include "analysis/AudioProblems.h"
#include "analysis/DateFormat.h"
#include "analysis/EndWindow.h"
#include "analysis/Tag.h"
#include "fields/FieldTable.h"
#include "scan/Dispatch.h"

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

void Tag::getTheTag() {
    const DispatchRow* row = dispatchRowFor(path_);
    if (!row) {
        logError(kContainer, 0, unknownExtensionText());
        return;
    }
    tagType_ = row->tagType;  // set first: field validation inside the analyser reads it
    if (row->make) lowLevelRep_ = row->make(path_, *this);
    if (lowLevelRep_ && file_ && !hasFatalFinding() && !cancelled()) {
        if (settings_.CheckAudio)
            runAudioCheck();
        else if (settings_.CheckAudioEnds)
            runAudioEndCheck();
    }
    if (file_) file_->closeTheFile();
    file_.reset();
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
    // The check reads through the analysis' handle: what its windows hold is not read again.
    AudioProblems problems;
    if (digest_) file_->fillDigestGaps();
    lowLevelRep_->checkAudio(*file_, problems);
    if (digest_) digestComplete_ = file_->finishDigest();
    problems.reportTo(*this);
}

void Tag::runAudioEndCheck() {
    EndWindow window(*file_, fileSize_);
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

}  // namespace vellicor
