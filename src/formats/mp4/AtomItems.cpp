// The metadata item list of an MPEG-4 file: "moov" / "udta" / "meta" / "ilst". Every
// child of the list is one item whose type names the field and whose "data" child holds
// the value after a type indicator and a locale.
#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <span>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "base/Utf8.h"
#include "fields/FieldTable.h"
#include "fields/TextDecoding.h"
#include "formats/mp4/Atom.h"
#include "formats/mp4/FormatText.h"

namespace vellicor {

namespace {

// Handler kinds of the item table.
enum Kind : int {
    // Returned for a code that has no row in kItems.
    kUnhandled = 0,
    kText = 1,
    kBool = 2,
    kPair = 3,
    kNumericGenre = 4,
    kNumber = 5,
    kArtwork = 6,
    // Only the "free" row has this kind. isDecodedItem answers false for it, so getKnownTags never
    // passes such an item on to decodeItem.
    kSkipped = 7,
    kFreeForm = 8,
    kAdvisoryRating = 9,
    kBool2 = 10,
    kCountryCode = 11,
    kText2 = 12,
    kStik = 13,
    kNumber32 = 14,
};

// Type indicators of a "data" atom.
constexpr uint32_t kBinary = 0;
constexpr uint32_t kUTF8 = 1;
constexpr uint32_t kGenreText = 18;
constexpr uint32_t kJPEG = 13;
constexpr uint32_t kPNG = 14;
constexpr uint32_t kSignedInt = 21;

// Tag indexes from here on (custom, variable and list fields, and the indexes of
// recognised free-form names that name no field) are not recorded as plain text.
constexpr uint64_t kFirstUnrecorded = kFirstCustomField;
// "xid " is checked like a text item and recorded nowhere.
constexpr int64_t kNoField = -1;
// Recognised free-form names that name no field.
constexpr int64_t kArtworkDescriptor = 10000;
constexpr int64_t kArtworkDesc = 10001;
constexpr int64_t kMedia = 10003;

// Makes a field index signed, so that one table column can also hold kNoField (-1).
constexpr int64_t I(uint64_t index) {
    return int64_t(index);
}

// One known item code. tagIndex decides where a value goes only for the two text kinds; getCC and
// getNumber32 are handed it but ignore it.
struct ItemRow {
    uint32_t code;
    int kind;
    int64_t tagIndex;
};

// Searched in order; the first row with the item's code wins.
constexpr std::array<ItemRow, 46> kItems = {{
    {fourCC("aART"), kText, I(field::albumartist)},
    {fourCC("apID"), kText, I(field::owner)},
    {fourCC("cpil"), kBool, I(field::compilation)},
    {fourCC("covr"), kArtwork, I(field::artworklist)},
    {fourCC("cprt"), kText, I(field::copyright)},
    {fourCC("disk"), kPair, I(field::disc)},
    {fourCC("desc"), kText, I(field::subtitle)},
    {fourCC("gnre"), kNumericGenre, I(field::genre)},
    {fourCC("pgap"), kBool2, I(field::playlistdelay)},
    {fourCC("purd"), kText, I(field::purchasedate)},
    {fourCC("rtng"), kAdvisoryRating, I(field::ratinglist)},
    {fourCC("soaa"), kText, I(field::sortalbumartist)},
    {fourCC("soal"), kText, I(field::sortalbum)},
    {fourCC("soar"), kText, I(field::sortartist)},
    {fourCC("soco"), kText, I(field::sortcomposer)},
    {fourCC("sonm"), kText, I(field::sorttitle)},
    {fourCC("tmpo"), kNumber, I(field::bpm)},
    {fourCC("trkn"), kPair, I(field::track)},
    {0xA9616C62, kText, I(field::album)},        // ©alb
    {0xA9415254, kText, I(field::artist)},       // ©ART
    {0xA9636D74, kText, I(field::commentlist)},  // ©cmt
    {0xA967656E, kText, I(field::genre)},        // ©gen
    {0xA9646179, kText, I(field::year)},         // ©day
    {0xA9677270, kText, I(field::grouping)},     // ©grp
    {0xA96C7972, kText, I(field::lyricslist)},   // ©lyr
    {0xA96E616D, kText, I(field::title)},        // ©nam
    {0xA9746F6F, kText, I(field::encodedby)},    // ©too
    {0xA9777274, kText, I(field::composer)},     // ©wrt
    {fourCC("free"), kSkipped, 0},
    {fourCC("----"), kFreeForm, 0},
    {fourCC("sfID"), kCountryCode, I(field::seller)},
    {fourCC("rate"), kText2, I(field::ratinglist)},
    {fourCC("stik"), kStik, 0},
    {fourCC("ownr"), kText, I(field::owner)},
    {fourCC("xid "), kText, kNoField},
    {fourCC("hdvd"), kBool, I(field::hidefvideo)},
    {fourCC("sdes"), kText, I(field::showdesc)},
    {fourCC("ldes"), kText, I(field::videodesc)},
    {fourCC("tvsh"), kText, I(field::showname)},
    {fourCC("tvnn"), kText, I(field::networkname)},
    {fourCC("tves"), kNumber32, I(field::episodenumber)},
    {fourCC("tvsn"), kNumber32, I(field::seasonnumber)},
    {fourCC("sosn"), kText, I(field::sortshow)},
    {fourCC("tven"), kText, I(field::episodeid)},
    {fourCC("pcst"), kBool, I(field::mediatype)},
    {fourCC("purl"), kText, I(field::podcasturl)},
}};

struct NameRow {
    const char* name;
    int64_t tagIndex;
};

// Names of free-form ("----") items, compared exactly. An index below 90 records the
// value under that field, 212 as a user-defined text; any other index is recognised and
// not recorded.
constexpr std::array<NameRow, 50> kFreeFormNames = {{
    {"CONDUCTOR", I(field::conductor)},
    {"ArtworkDesc", kArtworkDesc},
    {"ArtworkDescriptor", kArtworkDescriptor},
    {"MEDIA", kMedia},
    {"MOOD", I(field::mood)},
    {"LABEL", I(field::publisher)},
    {"FILETYPE", I(field::filetype)},
    {"ENCODING", I(field::encoder)},
    {"LENGTH", I(field::length)},
    {"ENCODINGTIME", I(field::encodingtime)},
    {"ORIGINAL ARTIST", I(field::origartist)},
    {"REMIXER", I(field::remixer)},
    {"LYRICIST", I(field::lyricist)},
    {"ORIGINAL LYRICIST", I(field::origlyricist)},
    {"INVOLVEDPEOPLE", I(field::involvedpeople)},
    {"MUSICIANCREDITS", I(field::musiciancredits)},
    {"KEY", I(field::initialkey)},
    {"LANGUAGE", I(field::language)},
    {"ORIGINAL YEAR", I(field::origreleasetime)},
    {"RELEASETIME", I(field::releasetime)},
    {"TAGGINGTIME", I(field::taggingtime)},
    {"ORIGINAL ALBUM", I(field::origalbum)},
    {"ORIGINAL FILENAME", I(field::origfilename)},
    {"SET SUBTITLE", I(field::settitle)},
    {"ISRC", I(field::isrc)},
    {"URL_OFFICIAL_ARTIST_SITE", I(field::officialartisturl)},
    {"COMMENT", I(field::commentlist)},
    {"COPYRIGHT URL", I(field::copyrightinfourl)},
    {"OFFICIAL_AUDIO_FILE_URL", I(field::officialaudiofileurl)},
    {"OFFICIAL_AUDIO_SOURCE_URL", I(field::officialaudiosourceurl)},
    {"OFFICIAL_RADIO_URL", I(field::officialradiourl)},
    {"LABEL_URL", I(field::publisherurl)},
    {"PAYMENT_URL", I(field::paymenturl)},
    {"COMMERCIAL_INFO_URL", I(field::commercialinfourl)},
    {"RADIO_STATION", I(field::radiostation)},
    {"PRODUCED_NOTICE", I(field::producednotice)},
    {"STATION_OWNER", I(field::stationowner)},
    {"SKIPWHENSHUFFLING", I(field::skipwhenshuffling)},
    {"PLAYCOUNT", I(field::playcount)},
    {"RATING", I(field::ratinglist)},
    {"ITUNES_START_TIME", I(field::starttime)},
    {"ITUNES_STOP_TIME", I(field::stoptime)},
    {"ITUNES_VOLUME_ADJUSTMENT", I(field::volume)},
    {"PUBLISHER", I(field::publisher2)},
    {"CATALOGNUMBER", I(field::catalog)},
    {"PRICEPAID", I(field::pricepaid)},
    {"TERMSOFUSE", I(field::termsofuselist)},
    {"LYRIC", I(field::lyricslist)},
    {"UFID", I(field::ufid)},
    {"iTunEXTC", I(field::classification)},
}};

// A view of the bytes from `from` on, so `bytes` must outlive it. The test keeps subspan in range:
// 8 bytes of content with `from` 8 give an empty span, as for an item that has an indicator and a
// locale but no value.
std::span<const uint8_t> tail(const Bytes& bytes, uint64_t from) {
    return from >= bytes.size() ? std::span<const uint8_t>()
                                : std::span<const uint8_t>(bytes).subspan(size_t(from));
}

// Ignores ASCII case by searching an upper-case copy. The cast to unsigned char is needed because
// toupper is undefined for negative values, which bytes of non-ASCII UTF-8 text can be where char
// is signed.
bool containsURL(const std::string& name) {
    std::string upper(name);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("URL") != std::string::npos;
}

// Formats an optional name for the findings of getRDNS: "MOOD" becomes " (MOOD)", and an absent
// text adds nothing, not even the brackets.
std::string part(const std::optional<std::string>& text) {
    return text ? " (" + *text + ")" : std::string();
}

}  // namespace

// Called on the list, not on the item, so the index lands in the list's own access_. An unknown
// code leaves access_ as the previous item set it; use it only after a kind other than kUnhandled.
int Atom::getHandlerForAtom(uint64_t itemType) {
    for (const auto& row : kItems) {
        if (row.code == itemType) {
            access_ = row.tagIndex;
            return row.kind;
        }
    }
    return kUnhandled;
}

// keptChildren in Atom.cpp also relies on this: an item type that answers true here keeps at most
// two children. A handler added to kItems that needs more than the first child must allow for
// that.
bool Atom::isDecodedItem(uint64_t itemType) {
    for (const auto& row : kItems)
        if (row.code == itemType) return row.kind != kSkipped;
    return false;
}

// The count covers accepted children only, so a header that stops the walk is not in it.
// forEachChild can then revisit exactly those children without reaching the bad header.
size_t Atom::checkChildren(WalkStep& end) {
    uint64_t p = firstChildOffset();
    ChildHeader child;
    size_t count = 0;
    while ((end = nextChild(p, true, child)) == WalkStep::kChild) ++count;
    if (end == WalkStep::kReadError) fatalPosted_ = true;
    return count;
}

// Each child lives on the stack for one call of `visit`, so the visitor must not keep a reference
// or pointer to it.
void Atom::forEachChild(size_t count, const std::function<bool(Atom&)>& visit) {
    uint64_t p = firstChildOffset();
    ChildHeader header;
    // The count is tested first, so no header past the last accepted child is read again. The step
    // is still checked because this second walk reads the file anew and can fail by itself.
    for (size_t i = 0; i < count && nextChild(p, false, header) == WalkStep::kChild; ++i) {
        Atom child(*tag_, *fileHandle_, header.type, header.offset, header.size, header.is64);
        if (!visit(child)) return;
    }
}

void Atom::getKnownTags() {
    // The walk's findings come before the items' own. The items it accepted (also those
    // before a failure) are then decoded one at a time; a read error leaves only the first.
    WalkStep end;
    size_t count = checkChildren(end);
    // With five items accepted before the read error the count becomes 1; with none it stays 0.
    if (end == WalkStep::kReadError) count = std::min<size_t>(count, 1);
    forEachChild(count, [this](Atom& item) {
        // Unknown and "free" items are passed over before their content is walked, so nothing
        // inside them leads to a finding.
        if (isDecodedItem(item.type())) decodeItem(item);
        // Goes on whatever the item's handler found, so one bad item does not hide those after it.
        return true;
    });
}

// Runs on the list: getHandlerForAtom stores the tag index in this atom's access_, and the cases
// below hand it to the item, whose own access_ is not set.
void Atom::decodeItem(Atom& item) {
    switch (getHandlerForAtom(item.type())) {
        case kText:
        case kText2:
            item.getText(access_);
            break;
        case kBool:
        case kBool2:
            item.extractBool();
            break;
        case kPair:
            item.getPair();
            break;
        case kNumericGenre:
            item.getNumericGenre();
            break;
        case kNumber:
            item.getNumber();
            break;
        case kAdvisoryRating:
            item.getAdvisoryRating();
            break;
        case kNumber32:
            item.getNumber32(access_);
            break;
        case kArtwork:
            item.getArtwork();
            break;
        case kSkipped:
            break;
        case kFreeForm:
            item.getRDNS();
            break;
        case kCountryCode:
            item.getCC(access_);
            break;
        case kStik:
            item.processStik();
            break;
        default:
            item.processUnhandled(item.type());
            break;
    }
}

// The content returned starts at the type indicator: 4 bytes of indicator, 4 of locale, then the
// value at index 8. A minimum of 9 thus asks for at least one value byte, which means an atom size
// of 17 or more with an 8-byte header and 25 or more with a 16-byte one.
std::optional<Bytes> Atom::getDataContents(uint64_t minimum) {
    if (type_ != atom::kData) {
        tag_->logError(kContainer, offset_, "Missing 'data' atom");
        return std::nullopt;
    }
    // The saturating sum cannot wrap to a small number, and passing this test also keeps the
    // subtraction below from going under zero.
    if (size_ < addSat(minimum, contentOffset_)) {
        tag_->logError(kContainer, offset_, "Insufficient data in 'data' atom");
        return std::nullopt;
    }
    auto content = extractData(size_ - contentOffset_, contentOffset_);
    if (!content) {
        tag_->logError(kFile, offset_, "Read error");
        fatalPosted_ = true;
        return std::nullopt;
    }
    return content;
}

// The common front end of the single-value handlers. Content that comes back holds at least
// `minimum` bytes, so a caller that asks for 8 or more may read the indicator without another
// check.
std::optional<Bytes> Atom::itemData(uint64_t minimum, const char* childRuleText, bool allowMany) {
    // A failed walk has already reported its reason, so nothing is added here.
    if (!getChildren()) return std::nullopt;
    // A decoded item keeps at most two children, so this is 0, 1 or 2, and 2 means two or more.
    // That is enough for the one-child rule: five "data" atoms give 2 and are refused.
    const size_t count = children_->size();
    if (allowMany && count == 0) {
        // Nothing to read the value from.
        tag_->logError(kContainer, offset_, "Missing 'data' atom");
        return std::nullopt;
    }
    // An item with no child at all fails here too and gets the same text as one with too many.
    if (!allowMany && count != 1) {
        logContainerError(childRuleText);
        return std::nullopt;
    }
    // The checks above leave at least one child, so front() is valid. With allowMany, later
    // children are not read.
    return children_->front()->getDataContents(minimum);
}

// The minimum of 8 covers only indicator and locale, so an item without any text bytes passes the
// size check, unlike in the number handlers.
void Atom::getText(int64_t tagIndex) {
    auto content = itemData(8, "'%@' atom has too many children", tag_->settings().MPEG4_MulData);
    if (!content) return;
    const uint32_t indicator = be32(content->data());
    // UTF-8 (1) suits every field, while 0 passes only for the podcast URL and 18 only for the
    // genre. An album title marked 0 is therefore reported and not recorded.
    const bool accepted = indicator == kUTF8 ||
                          (indicator == kBinary && tagIndex == I(field::podcasturl)) ||
                          (indicator == kGenreText && tagIndex == I(field::genre));
    if (!accepted) {
        logContainerError("'%@' atom has invalid 'data' qualifier");
        return;
    }
    auto text = decodeUTF8(tail(*content, 8));
    if (!text) {
        logContainerError("'%@' atom 'data' contents cannot be converted to UTF8");
        return;
    }
    // The cast also keeps kNoField out: -1 becomes 2^64 - 1, far above the limit, so "xid " is
    // checked but not stored.
    if (uint64_t(tagIndex) < kFirstUnrecorded)
        tag_->setivalue(uint64_t(tagIndex), type_, std::move(*text), offset_);
}

namespace {
bool isNumberIndicator(uint32_t indicator) {
    return indicator == kBinary || indicator == kSignedInt;
}
}  // namespace

// Checks the form only and records no value. The minimum is the 8 leading bytes plus one byte for
// the flag.
void Atom::extractBool() {
    auto content = itemData(9, "'%@' atom has too many children");
    if (content && !isNumberIndicator(be32(content->data())))
        logContainerError("'%@' atom has invalid 'data' qualifier");
}

// Needs 6 value bytes after the leading 8. Unlike the other number handlers it accepts indicator 0
// alone, so a signed integer (21) is refused.
void Atom::getPair() {
    auto content = itemData(14, "'%@' atom has too many children");
    if (content && be32(content->data()) != kBinary)
        logContainerError("'%@' atom has invalid 'data' qualifier");
}

// Serves the numeric genre, number, advisory rating and 32-bit number items through the wrappers
// in Atom.h, so a change to the minimum or the indicators affects all four. One value byte is
// enough for each of them.
void Atom::getValProto() {
    auto content = itemData(9, "'%@' atom has invalid number of children");
    if (content && !isNumberIndicator(be32(content->data())))
        logContainerError("'%@' atom has invalid 'data' qualifier");
}

// The minimum of 12 is the leading 8 bytes plus a 4-byte value.
void Atom::getCC32() {
    auto content = itemData(12, "'%@' atom has too many children");
    if (content && !isNumberIndicator(be32(content->data())))
        logContainerError("'%@' atom has invalid 'data' qualifier");
}

void Atom::processStik() {
    auto content = itemData(9, "'%@' atom has too many children");
    if (content && !isNumberIndicator(be32(content->data())))
        tag_->logError(kContainer, offset_, "Invalid qualifier for 'stik' atom");
}

// Checks every image in the item. The first pass validates all child headers and the second reads
// one image at a time, so only one is held in memory.
void Atom::getArtwork() {
    WalkStep end;
    const size_t count = checkChildren(end);
    // After a walk that stopped early no image is looked at, not even those before the fault; the
    // walk has reported it.
    if (end != WalkStep::kEnd) return;
    forEachChild(count, [this](Atom& child) {
        if (child.type() != atom::kData) {
            logContainerError("'%@' item missing 'data' atom");
            return false;
        }
        // Each data atom has its own header length (8, or 16 with a 64-bit size); the
        // type indicator and locale follow it.
        const uint64_t h = child.contentOffset();
        // An 8-byte header needs a size of at least 16 and a 16-byte header at least 24. This
        // keeps the subtraction and the indicator read below in range. A child that is too short
        // is reported and the next one is still checked.
        if (child.size() < 16 || child.size() < h + 8) {
            tag_->logError(kContainer, offset_, "Insufficient data in 'covr' atom item");
            return true;
        }
        auto content = child.extractData(child.size() - h, h);
        if (!content) {
            tag_->logError(kFile, child.offset(), "Read error");
            fatalPosted_ = true;
            return false;
        }
        const uint32_t indicator = be32(content->data());
        // Any other indicator is not refused here; validateImage gets the bare prefix "image/"
        // instead of a full type.
        const char* mimeType = indicator == kJPEG  ? "image/jpeg"
                               : indicator == kPNG ? "image/png"
                                                   : "image/";
        if (auto problem = tag_->validateImage(tail(*content, 8), mimeType))
            tag_->logError(kContainer, offset_, *problem);
        return true;
    });
}

// Gathers "mean", "name" and "data" in whatever order they come and judges them only after the
// last child, because the findings quote both texts and a "mean" may follow the "data".
void Atom::getRDNS() {
    WalkStep end;
    const size_t count = checkChildren(end);
    if (end != WalkStep::kEnd) return;
    std::optional<std::string> mean, name, value;
    bool duplicate = false, dataSeen = false, foreign = false, decodeFailed = false;
    bool readFailed = false;
    forEachChild(count, [&](Atom& child) {
        // Reads the child from its header on, so positions in `whole` count from the start of the
        // atom. A "name" of 16 bytes with an 8-byte header has its text at 12 to 15.
        auto whole = child.extractData(child.size(), 0);
        if (!whole) {
            tag_->logError(kFile, child.offset(), "Read error");
            fatalPosted_ = readFailed = true;
            return false;
        }
        // Each child has its own header length; "mean" and "name" have 4 bytes of
        // version and flags after it, "data" its type indicator and locale.
        const uint64_t h = child.contentOffset();
        const uint64_t type = child.type();
        // A child too short for its fixed fields is passed over like an unknown type. If it was
        // the only one of its kind, the check after the walk reports it as missing.
        if ((type == atom::kMean || type == atom::kName) && child.size() >= h + 4) {
            auto& slot = type == atom::kMean ? mean : name;
            // A text that did not decode leaves the slot empty, so a second atom of that type can
            // still fill it without counting as a duplicate.
            if (slot) {
                duplicate = true;
            } else if (auto text = decodeUTF8(tail(*whole, h + 4))) {
                slot = std::move(text);
                if (type == atom::kMean)
                    foreign = compareCaseInsensitive(*slot, "com.apple.iTunes") != 0;
            }
        } else if (type == atom::kData && child.size() >= h + 8) {
            dataSeen = true;
            // Saves decoding a value that will be dropped. When "mean" comes after "data" the
            // value is decoded first and dropped by the later test of `foreign`.
            if (foreign) return true;
            // With several "data" atoms the last one that decodes replaces the earlier values, but
            // a single failure makes the whole item go unrecorded.
            if (auto text = decodeUTF8(tail(*whole, h + 8)))
                value = std::move(text);
            else
                decodeFailed = true;
        }
        return true;
    });
    if (readFailed) return;

    // Tests dataSeen and not `value`, so an item whose data is present but cannot be decoded is
    // not reported as a format error.
    if (duplicate || !mean || !name || !dataSeen) {
        tag_->logError(kContainer, offset_,
                       formatPlaces("----%@%@ has format errors", {part(name), part(mean)}));
        return;
    }
    // One "mean", one "name" and one "data" make three children, so a fourth is taken as an extra
    // unless the setting allows it. The count includes accepted children of any type.
    if (count >= 4 && !tag_->settings().MPEG4_MulData) {
        tag_->logError(kContainer, offset_,
                       formatPlaces("----%@%@ has multiple data atoms", {part(name), part(mean)}));
        return;
    }
    // The item is well formed but has nothing to record, so it ends without a finding.
    if (foreign || decodeFailed || !value) return;

    for (const auto& row : kFreeFormNames) {
        if (*name != row.name) continue;
        // An index such as kMedia (10003) is above the limit, so its value is not stored as a
        // plain field.
        if (uint64_t(row.tagIndex) < kFirstUnrecorded)
            tag_->setivalue(uint64_t(row.tagIndex), atom::kFreeForm, std::move(*value), offset_);
        else if (row.tagIndex == I(field::userdefinedlist))
            tag_->setimulvalue(field::userdefinedlist, atom::kFreeForm, std::move(*value), *name,
                               std::nullopt, offset_);
        // Returns also when nothing was stored, so a recognised name never falls through to the
        // user-defined texts below.
        return;
    }
    // Applies only to names not in the table. A name such as "Artist_Url" is dropped whatever its
    // case, but the value test is case-sensitive: "http" matches and "HTTP" does not.
    if (containsURL(*name) || value->starts_with("http")) return;
    tag_->setimulvalue(field::userdefinedlist, atom::kFreeForm, std::move(*value), *name,
                       std::nullopt, offset_);
}

// Silent throughout: an atom that is empty, unreadable or without a usable string simply records
// nothing.
void Atom::getIdentification() {
    const uint64_t h = contentOffset_;
    if (size_ <= h) return;
    auto content = extractData(size_ - h, h);
    if (!content) return;
    auto zero = std::find(content->begin(), content->end(), uint8_t(0));
    // The text must end in a zero byte inside the content and have at least one byte before it.
    // Content of 'A', 'b', 0, 'x' gives "Ab"; whatever follows the first zero is ignored.
    if (zero == content->end() || zero == content->begin()) return;
    std::span<const uint8_t> text(content->data(), size_t(zero - content->begin()));
    auto decoded = decodeUTF8(text);
    // Bytes that are not valid UTF-8 are read as Latin-1 before giving up.
    if (!decoded) decoded = decodeLatin1(text);
    if (!decoded) return;
    // The offset recorded is where the content starts, after the header, whereas the list items
    // record the offset of the item itself.
    tag_->setivalue(field::identification, atom::kIden, std::move(*decoded), addSat(offset_, h));
}

}  // namespace vellicor
