/*
 * Turns the bytes of one ID3v2 frame into fields and findings on the tag record. The constructor
 * reads the frame header, brings 2.2 and 2.3 identifiers and 2.3 flag bits to a common form, and
 * narrows dataBytes and dataSize to the payload. decodeFrame then picks a decoder by type, and the
 * decoders call synchronize before they measure any offset, because it rewrites the payload in
 * place and can shorten it. Terminated strings and trailing text both pass through stringAt, which
 * checks bounds and decodes. When a required part is missing, the decoder logs a finding and
 * returns without recording a field.
 */
#include "formats/id3/ID3Frame.h"

#include <array>
#include <cctype>
#include <span>
#include <string_view>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "fields/FieldTable.h"
#include "fields/TextDecoding.h"

namespace vellicor {

namespace {

// Four spaces can never be a valid identifier, since isIDChar refuses a space. decodeFrame marks
// frames of this type as ignored.
constexpr uint64_t kDropped = fourCC("    ");

// One table row. Identifiers are packed with the first character in the highest byte, the same way
// the constructor builds them, so they compare as plain integers.
struct Mapping {
    uint64_t from;
    // Another identifier in the version tables, but a field number in kTextFields.
    uint64_t to;
};

// Version 2.2 identifiers (held with a leading space) and their 2.3/2.4 counterparts.
constexpr std::array<Mapping, 56> kV22Map = {{
    {fourCC(" BUF"), fourCC("RBUF")}, {fourCC(" CNT"), fourCC("PCNT")},
    {fourCC(" COM"), fourCC("COMM")}, {fourCC(" CRA"), fourCC("AENC")},
    {fourCC(" ETC"), fourCC("ETCO")}, {fourCC(" GEO"), fourCC("GEOB")},
    {fourCC(" IPL"), fourCC("TIPL")}, {fourCC(" MCI"), fourCC("MCDI")},
    {fourCC(" MLL"), fourCC("MLLT")}, {fourCC(" PIC"), fourCC("APIC")},
    {fourCC(" POP"), fourCC("POPM")}, {fourCC(" REV"), fourCC("RVRB")},
    {fourCC(" SLT"), fourCC("SYLT")}, {fourCC(" STC"), fourCC("SYTC")},
    {fourCC(" TAL"), fourCC("TALB")}, {fourCC(" TBP"), fourCC("TBPM")},
    {fourCC(" TCM"), fourCC("TCOM")}, {fourCC(" TCO"), fourCC("TCON")},
    {fourCC(" TCR"), fourCC("TCOP")}, {fourCC(" TDY"), fourCC("TDLY")},
    {fourCC(" TEN"), fourCC("TENC")}, {fourCC(" TFT"), fourCC("TFLT")},
    {fourCC(" TKE"), fourCC("TKEY")}, {fourCC(" TLA"), fourCC("TLAN")},
    {fourCC(" TLE"), fourCC("TLEN")}, {fourCC(" TMT"), fourCC("TMED")},
    {fourCC(" TOA"), fourCC("TOPE")}, {fourCC(" TOF"), fourCC("TOFN")},
    {fourCC(" TOL"), fourCC("TOLY")}, {fourCC(" TOR"), fourCC("TDOR")},
    {fourCC(" TOT"), fourCC("TOAL")}, {fourCC(" TP1"), fourCC("TPE1")},
    {fourCC(" TP2"), fourCC("TPE2")}, {fourCC(" TP3"), fourCC("TPE3")},
    {fourCC(" TP4"), fourCC("TPE4")}, {fourCC(" TPA"), fourCC("TPOS")},
    {fourCC(" TPB"), fourCC("TPUB")}, {fourCC(" TRC"), fourCC("TSRC")},
    {fourCC(" TRD"), fourCC("TDRC")}, {fourCC(" TRK"), fourCC("TRCK")},
    {fourCC(" TSS"), fourCC("TSSE")}, {fourCC(" TT1"), fourCC("TIT1")},
    {fourCC(" TT2"), fourCC("TIT2")}, {fourCC(" TT3"), fourCC("TIT3")},
    {fourCC(" TXT"), fourCC("TEXT")}, {fourCC(" TXX"), fourCC("TXXX")},
    {fourCC(" TYE"), fourCC("TDRC")}, {fourCC(" UFI"), fourCC("UFID")},
    {fourCC(" ULT"), fourCC("USLT")}, {fourCC(" WAF"), fourCC("WOAF")},
    {fourCC(" WAR"), fourCC("WOAR")}, {fourCC(" WAS"), fourCC("WOAS")},
    {fourCC(" WCM"), fourCC("WCOM")}, {fourCC(" WCP"), fourCC("WCOP")},
    {fourCC(" WPB"), fourCC("WPUB")}, {fourCC(" WXX"), fourCC("WXXX")},
}};

// Version 2.3 frames that 2.4 renamed (to a new identifier) or removed (to kDropped).
constexpr std::array<Mapping, 10> kV23Changes = {{
    {fourCC("EQUA"), kDropped},
    {fourCC("IPLS"), fourCC("TIPL")},
    {fourCC("RVAD"), kDropped},
    {fourCC("TDAT"), kDropped},
    {fourCC("TIME"), kDropped},
    {fourCC("TORY"), fourCC("TDOR")},
    {fourCC("TRDA"), kDropped},
    {fourCC("TSIZ"), kDropped},
    {fourCC("TYER"), fourCC("TDRC")},
    {fourCC("XRVA"), fourCC("RVA2")},
}};

// Text and URL frames recorded as single fields.
constexpr std::array<Mapping, 54> kTextFields = {{
    {fourCC("TIT2"), field::title},
    {fourCC("TPE1"), field::artist},
    {fourCC("TPE2"), field::albumartist},
    {fourCC("TALB"), field::album},
    {fourCC("TDRC"), field::year},
    {fourCC("TBPM"), field::bpm},
    {fourCC("TRCK"), field::track},
    {fourCC("TPOS"), field::disc},
    {fourCC("TIT1"), field::grouping},
    {fourCC("TCOM"), field::composer},
    {fourCC("TCMP"), field::compilation},
    {fourCC("TSOT"), field::sorttitle},
    {fourCC("TSOP"), field::sortartist},
    {fourCC("TSO2"), field::sortalbumartist},
    {fourCC("TSOA"), field::sortalbum},
    {fourCC("TSOC"), field::sortcomposer},
    {fourCC("TCOP"), field::copyright},
    {fourCC("TENC"), field::encodedby},
    {fourCC("TSSE"), field::encoder},
    {fourCC("TIT3"), field::subtitle},
    {fourCC("TSST"), field::settitle},
    {fourCC("TPE3"), field::conductor},
    {fourCC("TPE4"), field::remixer},
    {fourCC("TEXT"), field::lyricist},
    {fourCC("TOAL"), field::origalbum},
    {fourCC("TOPE"), field::origartist},
    {fourCC("TOLY"), field::origlyricist},
    {fourCC("TOFN"), field::origfilename},
    {fourCC("TMED"), field::mediatype},
    {fourCC("TFLT"), field::filetype},
    {fourCC("TMOO"), field::mood},
    {fourCC("TOWN"), field::owner},
    {fourCC("TPUB"), field::publisher},
    {fourCC("TRSN"), field::radiostation},
    {fourCC("TRSO"), field::stationowner},
    {fourCC("TSRC"), field::isrc},
    {fourCC("TPRO"), field::producednotice},
    {fourCC("TDEN"), field::encodingtime},
    {fourCC("TDLY"), field::playlistdelay},
    {fourCC("TDOR"), field::origreleasetime},
    {fourCC("TDRL"), field::releasetime},
    {fourCC("TDTG"), field::taggingtime},
    {fourCC("TIPL"), field::involvedpeople},
    {fourCC("TKEY"), field::initialkey},
    {fourCC("TLAN"), field::language},
    {fourCC("TLEN"), field::length},
    {fourCC("TMCL"), field::musiciancredits},
    {fourCC("WCOP"), field::copyrightinfourl},
    {fourCC("WOAF"), field::officialaudiofileurl},
    {fourCC("WOAS"), field::officialaudiosourceurl},
    {fourCC("WORS"), field::officialradiourl},
    {fourCC("WPAY"), field::paymenturl},
    {fourCC("WPUB"), field::publisherurl},
    {fourCC("WFED"), field::podcasturl},
}};

// Linear search in which the first matching row wins. An empty result means the key is not listed,
// which the callers treat differently: a 2.2 frame is dropped, a 2.3 frame keeps its identifier,
// and a text frame is recorded as unhandled.
template <size_t N>
std::optional<uint64_t> lookUp(const std::array<Mapping, N>& table, uint64_t key) {
    for (const auto& m : table)
        if (m.from == key) return m.to;
    return std::nullopt;
}

// Compares against ASCII ranges directly, so the result does not depend on the locale. Lower-case
// letters and spaces are refused.
bool isIDChar(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Gives the frame family, such as 'T' for text or 'W' for URL. It needs a four-character type, as
// a 2.2 identifier before mapping has a space in this position.
char firstChar(uint64_t type) {
    return char((type >> 24) & 0xff);
}

// Skips spaces, tabs and line breaks.
size_t skipSpace(std::string_view s, size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' ||
                            s[i] == '\v' || s[i] == '\f'))
        ++i;
    return i;
}

// A numbered genre: "(n)" with anything after it, or "n" alone, n from 0 to 147.
bool isNumberedGenre(std::string_view s) {
    size_t i = skipSpace(s, 0);
    bool paren = false;
    if (i < s.size() && s[i] == '(') {
        paren = true;
        i = skipSpace(s, i + 1);
    }
    bool negative = false;
    // One sign is accepted, as in "+5". A minus sign passes only with the value zero, which is
    // checked once the digits are read.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size() || !std::isdigit(uint8_t(s[i]))) return false;
    uint64_t n = 0;
    while (i < s.size() && std::isdigit(uint8_t(s[i]))) {
        // Digits stop being added once n reaches 1000, so a very long run cannot overflow and wrap
        // back into the valid range. Leading zeros are harmless: "0017" is still 17.
        if (n < 1000) n = n * 10 + uint64_t(s[i] - '0');
        ++i;
    }
    if (negative && n != 0) return false;
    if (n > 147) return false;
    i = skipSpace(s, i);
    // After an opening bracket the closing one must come next, apart from white space, and what
    // follows it is not looked at.
    if (paren) return i < s.size() && s[i] == ')';
    return i == s.size();
}

// Trims spaces, tabs, line breaks and U+FEFF from both ends.
std::string trimDescription(const std::string& s) {
    static const std::string_view kBOM = "\xEF\xBB\xBF";
    size_t begin = 0, end = s.size();
    // Each pass removes one blank or one mark and then looks again, so mixed runs such as a space,
    // a mark and another space go completely. The length test keeps begin from passing end.
    for (bool changed = true; changed && begin < end;) {
        changed = false;
        const char c = s[begin];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++begin;
            changed = true;
        } else if (end - begin >= 3 && std::string_view(s).substr(begin, 3) == kBOM) {
            begin += 3;
            changed = true;
        }
    }
    // The same from the other end, over what the first loop left. If that loop consumed
    // everything, this one does not run.
    for (bool changed = true; changed && begin < end;) {
        changed = false;
        const char c = s[end - 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            --end;
            changed = true;
        } else if (end - begin >= 3 && std::string_view(s).substr(end - 3, 3) == kBOM) {
            end -= 3;
            changed = true;
        }
    }
    return s.substr(begin, end - begin);
}

}  // namespace

// --- Configuration ---

ID3Frame::ID3Frame(uint8_t* data, uint64_t frameSize, uint64_t tagVersion, Tag& tag,
                   uint64_t offset)
    : rawOffset(offset), size(frameSize), version(tagVersion), theTag(tag), bytes(data) {
    // A 2.2 header is a three-byte identifier and a three-byte size. Later versions have four
    // bytes of each and two flag bytes.
    const uint64_t headerSize = version == 2 ? 6 : 10;
    if (size < headerSize) {  // the walk never hands over less than a header
        valid_ = false;
        return;
    }
    const int idLength = version == 2 ? 3 : 4;
    // Starting from a space gives a 2.2 identifier four characters too, so "TT2" becomes " TT2"
    // and matches the keys of kV22Map.
    uint64_t id = version == 2 ? uint64_t(' ') : 0;
    bool validID = true;
    for (int i = 0; i < idLength; ++i) {
        // The identifier is built in full even when a character is invalid, so that the finding
        // below can show it.
        id = id << 8 | bytes[i];
        if (!isIDChar(bytes[i])) validID = false;
    }
    type = id;
    initialType = id;
    if (!validID) logError("Invalid ID3 frame type");

    if (version == 2) {
        if (auto mapped = lookUp(kV22Map, id)) {
            type = *mapped;
        } else {
            itype = id;
            // This must be logged before type is overwritten, because logError prints type and
            // would otherwise show only spaces.
            logError("Dropped ID3 v2.2 frame");
            type = kDropped;
        }
    } else if (version == 3) {
        // An identifier that is not in this table means the same in 2.3 and 2.4 and is kept,
        // unlike the 2.2 case above, where an unlisted one is dropped.
        if (auto mapped = lookUp(kV23Changes, id)) {
            if (*mapped == kDropped) {
                itype = id;
                logError("Dropped ID3 v2.3 frame");
            }
            type = *mapped;
        }
    }

    // The 2.3 flag bits are moved to the 2.4 positions so that later code tests one layout. A
    // second flag byte of 0xA0, for example, sets kCompression and kGrouping. Neither
    // kUnsynchronisation nor kDataLengthIndicator is set in this branch, as 2.3 has no such frame
    // flags.
    if (version == 3) {
        const uint8_t s = bytes[8], f = bytes[9];
        if (s & 0x80) flags |= 0x4000;
        if (s & 0x40) flags |= 0x2000;
        if (s & 0x20) flags |= 0x1000;
        if (f & 0x80) flags |= kCompression;
        if (f & 0x40) flags |= kEncryption;
        if (f & 0x20) flags |= kGrouping;
    } else if (version == 4) {
        flags = be16(bytes + 8);
    }

    // dataBytes points into the caller's buffer, not a copy. The buffer must stay alive and
    // writable while the frame is decoded, since synchronize changes it.
    dataBytes = bytes + headerSize;
    dataSize = size - headerSize;

    // The group byte lies before the data length indicator, so it has to be taken off first or the
    // indicator would be read one byte early.
    if (flags & kGrouping) {
        if (dataSize <= 1) {
            logError("Insufficient data for ID3 frame");
            decoded = true;
            return;
        }
        frameGroup = dataBytes[0];
        ++dataBytes;
        --dataSize;
    }
    if (!(flags & kDataLengthIndicator)) {
        if (dataSize == 0) {
            logError("Insufficient data for ID3 frame");
            // Setting decoded here makes decodeFrame return at once, so no decoder runs on an
            // empty payload.
            decoded = true;
            ignore = true;
        }
        return;
    }
    // The indicator takes four bytes and at least one byte of content must follow it.
    if (dataSize <= 4) {
        logError("Insufficient data for ID3 frame");
        decoded = true;
        ignore = true;
        return;
    }
    const uint8_t* p = dataBytes;
    // The indicator is synchsafe, with seven bits used in each byte. One test on the combined
    // bytes finds a high bit set in any of them, and the frame is then refused.
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) {
        valid_ = false;
        return;
    }
    // For example, the bytes 00 00 02 01 give 2 * 128 + 1 = 257.
    dataIndSize = uint64_t(p[0]) << 21 | uint64_t(p[1]) << 14 | uint64_t(p[2]) << 7 | p[3];
    if (dataIndSize == 0) {
        valid_ = false;
        return;
    }
    dataBytes += 4;
    dataSize -= 4;
}

// Prints type as it stands at the time of the call, so after mapping a finding names the newer
// identifier and not the one in the file. The position reported is that of the frame, not of the
// faulty byte.
void ID3Frame::logError(const std::string& text) {
    theTag.logError(kFraming, rawOffset, "ID3 '" + Tag::allocIDString(type) + "' frame: " + text);
}

// Undoes frame-level unsynchronisation by dropping the 00 that follows each FF, and lowers
// dataSize to match. Offsets taken before this call may be wrong after it.
void ID3Frame::synchronize() {
    // A second pass would damage the data: FF 00 00 correctly becomes FF 00, and running again
    // would turn that into FF. wasUnsynchronized prevents this.
    if (!(flags & kUnsynchronisation) || wasUnsynchronized) return;
    wasUnsynchronized = true;
    // The write position never passes the read position, so the bytes can be moved down within the
    // same buffer.
    uint64_t w = 0;
    for (uint64_t r = 0; r < dataSize;) {
        const uint8_t b = dataBytes[r++];
        dataBytes[w++] = b;
        if (b == 0xFF && r < dataSize && dataBytes[r] == 0x00) ++r;
    }
    dataSize = w;
}

// --- Strings ---

ID3Frame::Encoding ID3Frame::encodingFor(uint8_t byte) const {
    if (byte == 1) return Encoding::UTF16BOM;
    if (version == 4) {
        if (byte == 2) return Encoding::UTF16BE;
        if (byte == 3) return Encoding::UTF8;
    }
    return Encoding::Latin1;
}

// Reads as 0, meaning Latin-1, when the offset lies outside the payload, so callers need no length
// check first. The raw byte is kept in encoding and the interpreted one in textEncoding_.
void ID3Frame::selectEncoding(uint64_t offset) {
    const uint8_t byte = offset < dataSize ? dataBytes[offset] : 0;
    encoding = byte;
    textEncoding_ = encodingFor(byte);
}

// Returns the length counted from offset including the terminator: "abc" and its nil give 4 in a
// one-byte encoding. An offset at or past the end counts as unterminated and is logged.
std::optional<uint64_t> ID3Frame::terminatedSize(uint64_t offset, Encoding e) {
    if (offset < dataSize) {
        if (isWide(e)) {
            // Stepping by whole two-byte units keeps a zero pair that straddles two characters
            // from ending the string: 41 00 00 42 holds no terminator. An odd last byte is never
            // examined.
            for (uint64_t i = offset; dataSize - i >= 2; i += 2)
                if (dataBytes[i] == 0 && dataBytes[i + 1] == 0) return i + 2 - offset;
        } else {
            for (uint64_t i = offset; i < dataSize; ++i)
                if (dataBytes[i] == 0) return i + 1 - offset;
        }
    }
    logError("text string not properly terminated");
    return std::nullopt;
}

// Zero length gives an empty string without a finding. A string that runs past the payload is
// logged and cut to what is there, and one that cannot be decoded is logged and comes back empty.
std::string ID3Frame::stringAt(uint64_t offset, uint64_t length, Encoding e) {
    if (length == 0) return {};
    if (offset >= dataSize) {
        logError("text string overflows frame");
        return {};
    }
    if (!fitsIn(offset, length, dataSize)) {
        logError("text string overflows frame");
        length = dataSize - offset;
    }
    const std::span<const uint8_t> span(dataBytes + offset, length);
    std::optional<std::string> text;
    switch (e) {
        case Encoding::Latin1:
            text = decodeLatin1(span);
            break;
        case Encoding::UTF16BOM:
            text = decodeUTF16WithBOM(span);
            break;
        case Encoding::UTF16BE:
            text = decodeUTF16BE(span);
            break;
        case Encoding::UTF8:
            text = decodeUTF8(span);
            break;
    }
    if (!text) {
        logError("Malformed text string");
        return {};
    }
    return std::move(*text);
}

// Sets next to the first byte after the terminator, which may equal dataSize, and leaves it alone
// on failure. terminatedSize has then already logged a finding, and callers add one naming the
// field.
std::optional<std::string> ID3Frame::terminatedString(uint64_t offset, Encoding e, uint64_t& next) {
    auto length = terminatedSize(offset, e);
    if (!length) return std::nullopt;
    next = offset + *length;
    // The terminator is counted in the length but must not be decoded, and it is two bytes wide in
    // the UTF-16 encodings.
    return stringAt(offset, *length - (isWide(e) ? 2 : 1), e);
}

// Takes everything up to the end of the payload, nils included, so callers must deal with those.
// An offset at or past the end gives an empty string with no finding.
std::string ID3Frame::restAt(uint64_t offset, Encoding e) {
    return stringAt(offset, offset < dataSize ? dataSize - offset : 0, e);
}

// Joins nil-separated values with kValueSeparator. With the trailing test, "A", nil, "B", nil
// splits into "A", "B" and an empty piece, which is logged and removed. Without it, the empty
// piece stays and the result ends in a separator.
std::string ID3Frame::mergeValues(const std::string& text, bool trailingTest) {
    if (text.empty() || text.find('\0') == std::string::npos) return text;
    std::vector<std::string_view> pieces;
    std::string_view rest(text);
    for (;;) {
        const size_t nul = rest.find('\0');
        pieces.push_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    if (trailingTest && pieces.back().empty()) {
        logError("text string contains redundant trailing nil(s)");
        // Only one empty piece is removed, so further trailing nils still show up as empty values.
        // A nil was found above, so there were at least two pieces and one remains.
        pieces.pop_back();
    }
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += kValueSeparator;
        out += pieces[i];
    }
    return out;
}

// For text that holds a single value: nils are deleted and the parts run together, where
// mergeValues would put a separator between them.
std::string ID3Frame::removeNils(const std::string& text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\0') out += c;
    if (out != text) logError("text string contains redundant nil(s)");
    return out;
}

// --- Decoding ---

bool ID3Frame::decodeFrame() {
    // Set by an earlier call, or by the constructor when the frame has too little data.
    if (decoded) return true;
    // The payload cannot be read as fields in this state, so the frame is reported and ignored
    // before any decoder sees it.
    if (flags & (kCompression | kEncryption)) {
        logError("frame is compressed or encrypted");
        ignore = true;
        return true;
    }
    switch (type) {
        case kDropped:
        case fourCC("ENCR"):
        case fourCC("GRID"):
        case fourCC("LINK"):
        case fourCC("SEEK"):
        case fourCC("SIGN"):
            ignore = true;
            break;
        case fourCC("APIC"):
            decodePicture();
            break;
        case fourCC("COMM"):
            decodeComment(field::commentlist);
            break;
        case fourCC("USLT"):
            decodeComment(field::lyricslist);
            break;
        case fourCC("USER"):
            decodeComment(field::termsofuselist);
            break;
        case fourCC("TXXX"):
            decodeUserDefined(field::userdefinedlist);
            break;
        case fourCC("WXXX"):
            decodeUserDefined(field::userdefurllist);
            break;
        case fourCC("WCOM"):
            decodeURL(field::commercialinfourl);
            break;
        case fourCC("WOAR"):
            decodeURL(field::officialartisturl);
            break;
        case fourCC("TCON"):
            decodeGenre();
            break;
        case fourCC("POPM"):
            decodeRating();
            break;
        case fourCC("PCNT"):
            decodePlayCount();
            break;
        case fourCC("OWNE"):
            decodeOwnership();
            break;
        case fourCC("PRIV"):
            decodeOwnerIdentifier(field::priv, type);
            break;
        case fourCC("UFID"):
            // PRIV and UFID have the same leading owner string, so they share a decoder.
            decodeOwnerIdentifier(field::ufid, fourCC("UFID"));
            break;
        case fourCC("GEOB"):
            decodeEncapsulatedObject();
            break;
        case fourCC("RVA2"):
            decodeIdentification(field::relativevolumeadjlist, fourCC("RVA2"), 0);
            break;
        // An EQU2 frame has an interpolation byte before its identification string, hence offset 1
        // where RVA2 has 0.
        case fourCC("EQU2"):
            decodeIdentification(field::equalizationlist, fourCC("EQU2"), 1);
            break;
        // These types are accepted without recording a field, and they are not marked as ignored.
        case fourCC("MCDI"):
        case fourCC("RVRB"):
        case fourCC("PCST"):
            break;
        default:
            // Any other frame outside the T and W families passes through without a field or a
            // finding.
            if (firstChar(type) == 'T' || firstChar(type) == 'W') decodeSimpleText();
            break;
    }
    decoded = true;
    return true;
}

void ID3Frame::decodeSimpleText() {
    synchronize();
    const bool isText = firstChar(type) == 'T';
    uint64_t start = 0;
    Encoding e = Encoding::Latin1;
    // URL frames have no encoding byte and are read as Latin-1 from offset 0. WFED is the
    // exception and is laid out like a text frame.
    if (isText || type == fourCC("WFED")) {
        selectEncoding(0);
        e = textEncoding_;
        start = 1;
    }
    const auto field = lookUp(kTextFields, type);
    // A T or W frame without its own field is still recorded, by type and position but without its
    // text.
    if (!field) {
        theTag.setimulvalue(field::unhandled, type, std::nullopt, std::nullopt, std::nullopt,
                            rawOffset);
        return;
    }
    std::string text = restAt(start, e);
    if (isText) {
        // TMCL and TIPL hold pairs of role and name. Removing an empty last value would break up a
        // pair, so the trailing test is off for them.
        text = mergeValues(text, type != fourCC("TMCL") && type != fourCC("TIPL"));
    } else {
        // A URL ends at its first nil, and anything after it is left out without a finding.
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
    }
    theTag.setivalue(*field, type, std::move(text), rawOffset);
}

// Used for URL frames that may occur more than once in a tag, so the value goes through
// setimulvalue, where decodeSimpleText uses setivalue.
void ID3Frame::decodeURL(uint64_t field) {
    synchronize();
    std::string text = decodeLatin1(std::span<const uint8_t>(dataBytes, dataSize)).value_or("");
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    theTag.setimulvalue(field, type, std::move(text), std::nullopt, std::nullopt, rawOffset);
}

void ID3Frame::decodeUserDefined(uint64_t field) {
    synchronize();
    selectEncoding(0);
    const Encoding e = textEncoding_;
    uint64_t next = 0;
    // The description starts after the encoding byte. The value begins at next, so without a
    // terminated description there is no telling where it starts, and nothing is recorded.
    auto description = terminatedString(1, e, next);
    if (!description) {
        logError("missing Description field");
        return;
    }
    std::string value;
    if (type == fourCC("TXXX")) {
        value = mergeValues(restAt(next, e), true);
    } else {
        // The URL is always ISO-8859-1; the encoding byte covers the description only.
        value = removeNils(restAt(next, Encoding::Latin1));
    }
    theTag.setimulvalue(field, type, std::move(value), std::move(*description), std::nullopt,
                        rawOffset);
}

// The layout is an encoding byte, three language bytes, a terminated description and then the
// text. USER frames have no description, so their text starts at offset 4.
void ID3Frame::decodeComment(uint64_t field) {
    if (dataSize <= 3) {
        logError("insufficient data for frame");
        return;
    }
    synchronize();
    selectEncoding(0);
    const Encoding e = textEncoding_;
    // The size was checked before synchronize, which may since have shortened the payload. Four
    // bytes can shrink to no fewer than two, so the subtraction does not go below one.
    const uint64_t langLength = dataSize >= 4 ? 3 : dataSize - 1;
    std::string lang =
        decodeLatin1(std::span<const uint8_t>(dataBytes + 1, langLength)).value_or("");
    std::optional<std::string> description;
    uint64_t textStart = 4;
    if (type != fourCC("USER")) {
        description = terminatedString(4, e, textStart);
        if (!description) {
            logError("missing description field");
            return;
        }
        description = trimDescription(*description);
    }
    std::string text = removeNils(restAt(textStart, e));
    theTag.setimulvalue(field, type, std::move(text), std::move(description), std::move(lang),
                        rawOffset);
}

void ID3Frame::decodeGenre() {
    synchronize();
    selectEncoding(0);
    const std::string text = mergeValues(restAt(1, textEncoding_), true);
    std::string value;
    // The bracketed codes match as prefixes, so "(RX)" followed by other text also gives "Remix",
    // while the bare codes must be the whole text.
    if (text.starts_with("(RX)") || text == "RX")
        value = "Remix";
    else if (text.starts_with("(CR)") || text == "CR")
        value = "Cover";
    else if (isNumberedGenre(text))
        value = "#";
    else
        value = text;
    theTag.setivalue(field::genre, fourCC("TCON"), std::move(value), rawOffset);
}

// Records only the e-mail string that opens the frame. The rating and counter after it are not
// read, and an empty but terminated string is accepted.
void ID3Frame::decodeRating() {
    synchronize();
    uint64_t next = 0;
    auto email = terminatedString(0, Encoding::Latin1, next);
    if (!email) {
        logError("missing description field");
        return;
    }
    theTag.setimulvalue(field::ratinglist, fourCC("POPM"), std::nullopt, std::move(*email),
                        std::nullopt, rawOffset);
}

void ID3Frame::decodePlayCount() {
    synchronize();
    // The fixed "1" notes that the frame is present. The counter bytes are not read.
    theTag.setivalue(field::playcount, fourCC("PCNT"), "1", rawOffset);
}

// The encoding byte covers the seller only, as the price is read as Latin-1. A missing price or a
// cut-off date ends decoding, whereas a date with bad content only leaves out the date field.
void ID3Frame::decodeOwnership() {
    synchronize();
    selectEncoding(0);
    const Encoding e = textEncoding_;
    uint64_t next = 0;
    auto price = terminatedString(1, Encoding::Latin1, next);
    if (!price) {
        logError("missing price field");
        return;
    }
    // The date is read straight from the buffer below, so all eight bytes must be present first.
    if (!fitsIn(next, 8, dataSize)) {
        logError("frame overflows");
        return;
    }
    const uint8_t* date = dataBytes + next;
    // The first four characters decide: "20210504" gives the year 2021 and is accepted, while
    // "0999" at the start fails the lower limit. A leading space skips the loop.
    bool accepted = date[0] != ' ';
    uint64_t year = 0;
    for (int i = 0; i < 4 && accepted; ++i) {
        if (date[i] < '0' || date[i] > '9') accepted = false;
        year = year * 10 + uint64_t(date[i] - '0');
    }
    accepted = accepted && year >= 1000 && year <= 9999;
    if (!accepted) {
        // Eight spaces are reported as an empty date, and any other refused content as an invalid
        // one.
        bool blank = true;
        for (int i = 0; i < 8; ++i) blank = blank && date[i] == ' ';
        logError(blank ? "empty purchase date field" : "invalid purchase date field");
    }
    std::string seller = restAt(next + 8, e);
    if (!price->empty())
        theTag.setivalue(field::pricepaid, fourCC("OWNE"), std::move(*price), rawOffset);
    if (accepted) theTag.setivalue(field::purchasedate, fourCC("OWNE"), "1", rawOffset);
    if (!seller.empty())
        theTag.setivalue(field::seller, fourCC("OWNE"), std::move(seller), rawOffset);
}

void ID3Frame::decodeOwnerIdentifier(uint64_t field, uint64_t header) {
    synchronize();
    uint64_t next = 0;
    auto owner = terminatedString(0, Encoding::Latin1, next);
    if (!owner) {
        logError("missing description field");
        return;
    }
    theTag.setimulvalue(field, header, std::nullopt, std::move(*owner), std::nullopt, rawOffset);
}

void ID3Frame::decodeEncapsulatedObject() {
    synchronize();
    selectEncoding(0);
    const Encoding e = textEncoding_;
    uint64_t next = 0;
    if (!terminatedString(1, Encoding::Latin1, next)) {
        logError("missing mime type field");
        return;
    }
    // The offset is passed by value, so next can serve as both the start and the result. The file
    // name is read only to find where the description begins.
    if (!terminatedString(next, e, next)) {
        logError("missing filename field");
        return;
    }
    auto description = terminatedString(next, e, next);
    if (!description) {
        logError("missing description field");
        return;
    }
    theTag.setimulvalue(field::genencapobj, fourCC("GEOB"), std::nullopt, std::move(*description),
                        std::nullopt, rawOffset);
}

// The offset says how many bytes come before the identification string. The adjustment data after
// the string is not read.
void ID3Frame::decodeIdentification(uint64_t field, uint64_t header, uint64_t offset) {
    synchronize();
    uint64_t next = 0;
    auto identification = terminatedString(offset, Encoding::Latin1, next);
    if (!identification) {
        logError("missing description field");
        return;
    }
    theTag.setimulvalue(field, header, std::nullopt, std::move(*identification), std::nullopt,
                        rawOffset);
}

void ID3Frame::decodePicture() {
    synchronize();
    selectEncoding(0);
    const Encoding e = textEncoding_;
    if (dataSize <= 1) {
        logError("artwork frame overflows");
        return;
    }
    std::string mime;
    uint64_t typeOffset = 0;
    // A 2.2 picture has a fixed three-character format and no terminated MIME string, so the
    // picture type is always at offset 4. A shorter payload matches neither format and is refused
    // by the offset check below.
    if (version == 2) {
        const uint64_t n = dataSize - 1 < 3 ? dataSize - 1 : 3;
        const std::string_view format(reinterpret_cast<const char*>(dataBytes + 1), n);
        mime = format == "PNG" ? "image/png" : format == "JPG" ? "image/jpeg" : "image/";
        typeOffset = 4;
    } else {
        auto found = terminatedString(1, Encoding::Latin1, typeOffset);
        if (!found) {
            logError("cannot extract mime type in artwork");
            return;
        }
        mime = std::move(*found);
        // This MIME value means the frame holds a link and not image data, so the checks on image
        // bytes would make no sense.
        if (mime == "-->") {
            logError("artwork contains external --> reference");
            return;
        }
    }
    if (typeOffset >= dataSize) {
        logError("artwork overflows frame");
        return;
    }
    const uint64_t pictureType = dataBytes[typeOffset];
    // Codes 0 to 20 are defined. A higher one is logged, but the picture is still recorded with
    // it.
    if (pictureType >= 21) logError("artwork contains an invalid picture code");
    if (typeOffset + 1 >= dataSize) {
        logError("artwork overflows frame");
        return;
    }
    uint64_t imageOffset = 0;
    auto description = terminatedString(typeOffset + 1, e, imageOffset);
    if (!description) {
        logError("artwork missing description field");
        return;
    }
    // A description that ends exactly at the end of the payload leaves no image, so at least one
    // byte must follow.
    if (imageOffset >= dataSize) {
        logError("artwork overflows frame");
        return;
    }
    const uint8_t* image = dataBytes + imageOffset;
    const uint64_t imageSize = dataSize - imageOffset;
    // The two correct MIME types are accepted without looking at the image. For other values,
    // except the known misspelling, the first bytes decide which finding is logged.
    if (mime == "image/jpeg" || mime == "image/png") {
    } else if (mime == "image/jpg") {
        logError("artwork mime type entered as image/jpg (should be image/jpeg)");
    } else if (imageSize >= 3 && image[0] == 0xFF && image[1] == 0xD8) {
        logError("artwork mime type incorrect for jpeg data");
    } else if (imageSize >= 9 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' &&
               image[3] == 'G' && image[4] == 0x0D && image[5] == 0x0A && image[6] == 0x1A &&
               image[7] == 0x0A) {
        logError("artwork mime type incorrect for png data");
    } else {
        logError("artwork not jpeg or png");
    }
    // Recorded whichever MIME finding was logged. A picture of type 3 described as "Front" becomes
    // "3-Front", and the image bytes themselves are not passed on.
    theTag.setimulvalue(field::artworklist, fourCC("APIC"), std::nullopt,
                        std::to_string(pictureType) + "-" + *description, std::nullopt, rawOffset);
}

}  // namespace vellicor
