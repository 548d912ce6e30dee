// The field half of the record: collecting field occurrences under their field keys, and
// checking them once a tag has been read.
#include <vector>

#include "analysis/Tag.h"
#include "base/Utf8.h"
#include "fields/FieldTable.h"
#include "fields/ImageCheck.h"
#include "fields/RepeatedIdentity.h"
#include "fields/TextCharacters.h"
#include "fields/TimeStamp.h"
#include "fields/UrlCheck.h"

namespace vellicor {

namespace {

constexpr uint64_t kApID = 0x61704944;  // 'apID'

// Counts code points, not bytes, by letting nextCodePoint move pos forward, so "é" in UTF-8 is two
// bytes but one character. The loop ends because that call advances pos. The language checks
// compare this count with 3.
size_t characterCount(std::string_view text) {
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n) nextCodePoint(text, pos);
    return n;
}

// What one list field's duplicate check looks at.
struct ListCheck {
    // Stays false for an index without a case in listCheckFor, and lookForDups then leaves that
    // list alone.
    bool examined = false;
    IdentityParts identity;
    bool controlInValue = false, lineBreaksInValue = false, language = false;
};

ListCheck listCheckFor(uint64_t index) {
    ListCheck c;
    switch (index) {
        // Description and language together identify an entry here, so two comments with the same
        // description in "eng" and "deu" are different entries. The language flag also asks for
        // the three-character check.
        case field::commentlist:
        case field::lyricslist:
            c.identity.desc = c.identity.lang = true;
            c.controlInValue = c.language = true;
            break;
        case field::termsofuselist:
            c.identity.lang = c.identity.value = true;
            c.controlInValue = c.language = true;
            break;
        // No description takes part for these URLs: the value itself is the identity. They are
        // also the one group whose values are searched for line breaks.
        case field::commercialinfourl:
        case field::officialartisturl:
            c.identity.value = true;
            c.controlInValue = c.lineBreaksInValue = true;
            break;
        case field::userdefinedlist:
        case field::userdefurllist:
            c.identity.desc = true;
            c.controlInValue = true;
            break;
        // Entries here are told apart by description alone, and their values are not searched for
        // unwanted characters.
        case field::ratinglist:
        case field::priv:
        case field::genencapobj:
        case field::ufid:
        case field::relativevolumeadjlist:
        case field::equalizationlist:
        case field::artworklist:
            c.identity.desc = true;
            break;
        default:  // unhandled items and everything outside the list fields
            return c;
    }
    c.examined = true;
    return c;
}

// The dirt findings of one value: line breaks (when `nl`), then unwanted characters.
std::vector<const char*> dirtFound(std::string_view value, bool control, bool nl) {
    std::vector<const char*> found;
    if (nl && containsLineBreak(value)) found.push_back("value contains newline characters");
    if (control && containsUnwantedCharacter(value))
        found.push_back("value contains control characters");
    return found;
}

}  // namespace

// The first occurrence keeps its value and offset. A later one under the same field key raises the
// count and its value is dropped, and that count is what validateFields reports as "found N
// times".
void Tag::setivalue(uint64_t index, uint64_t header, std::string value, uint64_t offset) {
    const auto key = fieldEntry(index).fieldKey;
    if (key.empty()) return;  // the terminating entry is never recorded
    auto& item = values_[std::string(key)];
    if (item)
        item->bumpCount();
    else
        item = std::make_unique<TagItem>(index, header, std::move(value), offset);
}

void Tag::setimulvalue(uint64_t index, uint64_t header, std::optional<std::string> value,
                       std::optional<std::string> desc, std::optional<std::string> lang,
                       uint64_t offset) {
    const auto key = fieldEntry(index).fieldKey;
    if (key.empty()) return;
    // The parent is a container: when this method creates it, it has no value and offset 0, and
    // the occurrences go into its items with their own offsets. Adding an occurrence does not
    // raise the parent's count, so a list with five entries is not reported as a field found five
    // times.
    auto& parent = values_[std::string(key)];
    if (!parent) parent = std::make_unique<TagItem>(index, header, std::nullopt, 0);
    if (!parent->items) parent->items.emplace();
    parent->items->add(header, value, desc, lang, offset);
}

bool Tag::ivalueExists(uint64_t index) const {
    const TagItem* item = itemFor(index);
    return item && item->value && !item->value->empty();
}

// Returns a borrowed pointer that values_ owns, or null when the entry has no field key or the
// field was not recorded. Unlike setivalue, it uses find, so a lookup does not create an empty
// slot in the map.
TagItem* Tag::itemFor(uint64_t index) const {
    const auto key = fieldEntry(index).fieldKey;
    if (key.empty()) return nullptr;
    auto it = values_.find(std::string(key));
    return it == values_.end() ? nullptr : it->second.get();
}

// Builds the text as 'code' (display name) [description] finding, leaving out the bracketed part
// when the item has no description, and passes it on with the item's own offset.
void Tag::logError(const TagItem& item, const std::string& text) {
    std::string reason = "'" + allocStringFromTag(item.fourCC) + "' (";
    reason += fieldEntry(item.tagIndex).displayName;
    reason += ") ";
    if (item.desc) reason += "[" + *item.desc + "] ";
    reason += text;
    logError(kTagFinding, item.offset, std::move(reason));
}

void Tag::validateFields(bool fromMPEG4) {
    const bool mulAtomsAccepted = fromMPEG4 && settings_.MPEG4_MulAtoms;
    for (uint64_t index = 0; index < kFirstCustomField; ++index) {
        const TagItem* item = itemFor(index);
        if (!item) continue;
        // Two occurrences are enough for a finding, unless the MPEG-4 setting accepts repeats. An
        // apID item may appear exactly twice without one; a third occurrence is reported.
        if (item->count() >= 2 && !mulAtomsAccepted &&
            !(item->fourCC == kApID && item->count() == 2)) {
            logError(kTagFinding, item->offset,
                     "'" + allocStringFromTag(item->fourCC) + "' (" +
                         std::string(fieldEntry(index).displayName) + ") found " +
                         std::to_string(item->count()) + " times");
        }
        // List parents made by setimulvalue have no value and pass by here; lookForDups examines
        // their entries later.
        if (item->value) lookForDirt(*item, *item->value, true, true);
    }
    if (!settings_.SuppressTimeErrors) {
        for (uint64_t index :
             {field::origreleasetime, field::releasetime, field::taggingtime, field::year})
            validateTimeField(index);
    }
    if (tagType_ == kTagTypeID3) validateLanguage();
    for (uint64_t index = field::copyrightinfourl; index <= field::publisherurl; ++index)
        validateURL(index);
    validateURL(field::podcasturl);
    validateURLs();
    // With LogDups off, the lists are still walked: the third argument becomes true, which drops
    // the duplicate finding but keeps the checks on single entries.
    for (uint64_t index = kFirstListField; index <= kLastListField; ++index)
        if (const TagItem* parent = itemFor(index))
            lookForDups(*parent, index, !settings_.LogDups, fromMPEG4);
}

void Tag::lookForDirt(const TagItem& item, const std::string& value, bool control, bool nl) {
    for (const char* text : dirtFound(value, control, nl)) logError(item, text);
}

void Tag::lookForDups(const TagItem& parent, uint64_t index, bool dirtOnly, bool fromMPEG4) {
    if (!parent.items || parent.items->size() < 2) return;
    const ListCheck check = listCheckFor(index);
    if (!check.examined) return;
    const TagItemList& list = *parent.items;
    for (const auto& occurrence : list) {
        if (cancelled()) return;
        std::vector<const char*> found;
        if (check.controlInValue && occurrence.value)
            found = dirtFound(*occurrence.value, true, check.lineBreaksInValue);
        // A missing language counts as empty text, so its length is 0 and it is reported just like
        // "en" or "engl".
        if (check.language && characterCount(occurrence.lang.value_or("")) != 3)
            found.push_back("Invalid language field");
        if (found.empty()) continue;
        // The item is built after a finding is known, so clean entries cost no copy. It carries
        // the entry's description and offset into the message.
        const TagItem item = occurrence.item(parent.tagIndex);
        for (const char* text : found) logError(item, text);
    }
    // The comparison comes last in the condition, so it is skipped when duplicates are not wanted
    // or the scan was cancelled. A repeat gives one finding on the parent, however many entries
    // collide.
    if (dirtOnly || cancelled() || !hasRepeatedIdentity(list, check.identity)) return;
    if (index == field::userdefinedlist && fromMPEG4 && settings_.MPEG4_MulAtoms) return;
    logError(parent, "has more than one item with the same description");
}

void Tag::validateTimeField(uint64_t index) {
    const TagItem* item = itemFor(index);
    if (!item || !item->value) return;
    std::string text = trim(*item->value);
    if (text.empty()) return;
    // Several values in one time field are a finding in themselves; after that, just the part
    // before the first separator is tested as a time stamp. If that part is blank, the format test
    // is skipped.
    if (auto sep = text.find(kValueSeparator); sep != std::string::npos) {
        logError(*item, "contains multiple values");
        text = trim(std::string_view(text).substr(0, sep));
        if (text.empty()) return;
    }
    if (!isISO8601Subset(text)) logError(*item, "Time stamp is not a valid subset of ISO 8601");
}

void Tag::validateLanguage() {
    const TagItem* item = itemFor(field::language);
    if (!item || !item->value) return;
    std::string_view rest = *item->value;
    for (;;) {
        const size_t sep = rest.find(kValueSeparator);
        // With no separator left, sep is npos and substr takes the whole rest, so the last code is
        // checked as well. "eng" passes; "en", or an empty part between two separators, gives one
        // finding and ends the walk.
        if (characterCount(rest.substr(0, sep)) != 3) {
            logError(*item, "invalid language code. Not ISO-639-2");
            return;
        }
        if (sep == std::string_view::npos) return;
        rest.remove_prefix(sep + kValueSeparator.size());
    }
}

void Tag::validateURL(uint64_t index) {
    const TagItem* item = itemFor(index);
    if (!item || !item->value || item->value->empty()) return;
    if (checkURL(*item->value) != UrlCheck::Valid) logError(*item, "invalid URL");
}

void Tag::validateURLs() {
    const TagItem* parent = itemFor(field::userdefurllist);
    if (!parent || !parent->items) return;
    const TagItemList& list = *parent->items;
    for (const auto& occurrence : list) {
        if (cancelled()) return;
        const auto value = occurrence.value;
        if (!value || value->empty()) continue;
        const UrlCheck result = checkURL(*value);
        if (result == UrlCheck::Valid) continue;
        logError(occurrence.item(parent->tagIndex), "invalid URL");
        // A failed encoding ends the walk after its own finding, so later entries of the list are
        // not checked. Other invalid URLs let it continue.
        if (result == UrlCheck::EncodingFailed) return;
    }
}

std::optional<std::string> Tag::validateImage(std::span<const uint8_t> data,
                                              const std::string& mimeType) const {
    // Decoding within the image budget is tested first, so the type comparisons run on data that
    // is an image. They cover the two named MIME types; another type passes once the data decodes.
    // PNG data labelled image/jpeg returns the jpeg message, and nullopt means no finding.
    if (!isDecodableImage(data, imageBudget_))
        return "Artwork data cannot be represented as an image";
    const int code = MimeTypeFromRawImageData::mimeCodeForData(data);
    if (mimeType == "image/jpeg" && code != MimeTypeFromRawImageData::kJPEG)
        return "Artwork mime type is image/jpeg but the data does not represent a jpeg image";
    if (mimeType == "image/png" && code != MimeTypeFromRawImageData::kPNG)
        return "Artwork mime type is image/png but the data does not represent a png image";
    return std::nullopt;
}

}  // namespace vellicor
