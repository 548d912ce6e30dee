// The analysis record of one file. Constructing it is the whole analysis: it picks the
// analyser by extension, collects the findings and metadata fields the analyser reports,
// reads the modification time and adds the privacy findings. The constructor and the steps
// it runs are defined by the driver (src/scan/TagAnalysis.cpp), which knows the analysers;
// the record itself (here and in TagFields.cpp) knows none of them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/FileHandle.h"
#include "analysis/FormatAnalyser.h"
#include "analysis/LogError.h"
#include "analysis/Settings.h"
#include "fields/ImageCheck.h"
#include "fields/TagItem.h"

namespace vellicor {

// Format codes (tagType): single bits, shared with the field table's format masks.
enum TagTypeCode : int32_t {
    kTagTypeNone = 0,
    kTagTypeID3 = 1,  // MP3/MP2, WAV, AIFF, DSF, DFF
    kTagTypeMP4 = 2,
    kTagTypeFLAC = 4,
    kTagTypeOgg = 128,
    kTagTypeAPE = 256,
    kTagTypeWavPack = 512,
};

class ContentDigest;

class Tag {
  public:
    // Analyses the file at `path` with the given settings, which must outlive the record.
    // Never fails: problems are findings. With `digest`, the bytes the analysis reads in
    // order from the start and those the deep audio check reads feed it, and the rest of the
    // file after them (see digestComplete). With
    // `cancelled`, the scan's cancel flag, the analysis stops early once it is set (see
    // cancelled()).
    Tag(const std::string& path, const Settings& settings, ContentDigest* digest = nullptr,
        const std::atomic<bool>* cancelled = nullptr);
    ~Tag();
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;

    // Whether the scan has been cancelled. The long loops of the analysis over what is in
    // memory (items, comments, the field checks) ask it and stop when it says so; reads
    // from the file fail by then, and the image decoders stop too.
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    // Whether the scan was cancelled by the end of the analysis, which may then have
    // stopped anywhere: its findings are not the file's, and the scan leaves it out.
    bool interrupted() const { return interrupted_; }

    // Opens the file for reading and reports its size; none (with a File finding) on failure.
    std::optional<FileHandle> setupFile(const std::string& path, uint64_t& fileSize);
    // Takes the handle of an analysis that is done reading: kept, with its read-ahead
    // windows, for the audio checks that read after it, or closed now when none will run;
    // false when closing it failed.
    bool releaseFile(FileHandle&& file);

    // Records a finding. A text equal to one recorded before shares its buffer, so a flood
    // of findings costs one copy of each distinct text (of the first kMostSharedTexts; past
    // them, of the last few).
    void logError(int32_t type, uint64_t offset, std::string_view reason);
    size_t errorCount() const { return errors_ ? errors_->size() : 0; }
    // Takes back the findings from index `first` up to, not including, `last`: checks an
    // analyser ran ahead of a structure it then finds broken.
    void eraseFindings(size_t first, size_t last) {
        if (errors_ && first < last && last <= errors_->size())
            errors_->erase(errors_->begin() + long(first), errors_->begin() + long(last));
    }
    // The findings in the order reported; null while there is none.
    const std::vector<LogError>* errors() const { return errors_ ? &*errors_ : nullptr; }
    // Hands the findings over (none while there is none); the record holds none after.
    std::vector<LogError> takeErrors() {
        std::vector<LogError> taken = errors_ ? std::move(*errors_) : std::vector<LogError>();
        errors_.reset();
        return taken;
    }

    const std::string& path() const { return path_; }
    const std::optional<std::string>& modDate() const { return modDate_; }
    uint64_t fileSize() const { return fileSize_; }
    int32_t tagType() const { return tagType_; }
    const Settings& settings() const { return settings_; }
    // The digest given to the constructor holds the whole file: the deep check ran.
    bool digestComplete() const { return digestComplete_; }

    // Printable form of a four-character code for finding texts: bytes below 32 and from
    // 127 to 159 as "{0x%02x}", others as characters (ISO 8859-1, in UTF-8).
    static std::string allocIDString(uint64_t code);
    std::string allocStringFromTag(uint64_t code) const { return allocIDString(code); }

    // --- Metadata fields (TagFields.cpp) ---
    using FieldStore = std::unordered_map<std::string, std::unique_ptr<TagItem>>;
    void setivalue(uint64_t index, uint64_t header, std::string value, uint64_t offset);
    void setimulvalue(uint64_t index, uint64_t header, std::optional<std::string> value,
                      std::optional<std::string> desc, std::optional<std::string> lang,
                      uint64_t offset);
    bool ivalueExists(uint64_t index) const;
    // Runs every field check on the collected fields (fromMPEG4: called by the MP4 analyser).
    void validateFields(bool fromMPEG4);
    // A finding text when the artwork bytes are not an image matching the MIME type.
    std::optional<std::string> validateImage(std::span<const uint8_t> data,
                                             const std::string& mimeType) const;
    // A Tag finding about one collected field, at the item's offset.
    void logError(const TagItem& item, const std::string& text);
    const FieldStore& values() const { return values_; }

  private:
    // The field checks run by validateFields (TagFields.cpp).
    TagItem* itemFor(uint64_t index) const;
    void lookForDirt(const TagItem& item, const std::string& value, bool control, bool nl);
    void lookForDups(const TagItem& parent, uint64_t index, bool dirtOnly, bool fromMPEG4);
    void validateTimeField(uint64_t index);
    void validateLanguage();
    void validateURL(uint64_t index);
    void validateURLs();

  private:
    FindingText sharedText(std::string_view reason);
    // The steps of the analysis (src/scan/TagAnalysis.cpp).
    void getTheTag();
    bool hasFatalFinding() const;
    void runAudioCheck();
    void runAudioEndCheck();
    void readModDate();
    void addPrivacyFindings();

    int32_t tagType_ = kTagTypeNone;
    std::string path_;
    std::unique_ptr<FormatAnalyser> lowLevelRep_;
    std::optional<FileHandle> file_;  // the analysis' handle, for the audio checks
    std::optional<std::string> modDate_;
    std::optional<std::time_t> modifiedAtOpen_;  // from the analysis' open of the file
    std::optional<std::vector<LogError>> errors_;
    // The distinct finding texts so far, found by their bytes; a file of a million distinct
    // texts keeps only the first ones here, and then shares among the last few.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    struct TextEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
    };
    static constexpr size_t kMostSharedTexts = 4096;
    std::unordered_set<FindingText, TextHash, TextEqual> sharedTexts_;
    std::array<FindingText, 8> recentTexts_;  // the oldest replaced first
    size_t nextRecentText_ = 0;
    FieldStore values_;
    uint64_t fileSize_ = 0;
    const Settings& settings_;  // owned by the scan, outlives the record
    // What decoding this file's artwork may still cost; validateImage pays from it.
    mutable ImageBudget imageBudget_;
    ContentDigest* digest_ = nullptr;            // not owned
    const std::atomic<bool>* cancel_ = nullptr;  // the scan's, not owned
    bool interrupted_ = false;
    bool digestComplete_ = false;
};

}  // namespace vellicor
