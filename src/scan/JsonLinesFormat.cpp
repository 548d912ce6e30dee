#include "scan/JsonLinesFormat.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/Utf8.h"
#include "scan/verdict/FindingCatalogue.h"

namespace vellicor {

namespace {

using Json = nlohmann::ordered_json;  // keys in the order written

// The library escapes the C0 controls only; DEL, the C1 controls (U+0080 to U+009F, the
// eight-bit CSI among them) and the bidirectional controls act on terminals too, so they
// are escaped as well, the same characters the text log escapes; so are U+2028 and U+2029,
// which are valid in JSON but end a line for JavaScript and for many line splitters.
// Outside strings a line holds ASCII only, so every such character is inside a string.
bool escapedHere(char32_t cp) {
    return (cp >= 0x7F && isControlCharacter(cp)) || cp == 0x2028 || cp == 0x2029;
}

// True for the lead byte of every character escapedHere takes: U+007F, U+0080 to U+009F,
// U+061C and U+2000 to U+2FFF.
bool mayLeadAnEscape(uint8_t c) {
    return c == 0x7F || c == 0xC2 || c == 0xD8 || c == 0xE2;
}

std::string escapeOtherControls(const std::string& line) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size());
    for (size_t pos = 0; pos < line.size();) {
        if (!mayLeadAnEscape(uint8_t(line[pos]))) {
            out += line[pos++];
            continue;
        }
        const size_t start = pos;
        const char32_t cp = nextCodePoint(line, pos);
        if (!escapedHere(cp)) {
            out.append(line, start, pos - start);
            continue;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
    }
    return out;
}

std::string dumpLine(const Json& object) {
    // Every text is made valid UTF-8 before; replacing is only a last guard.
    return escapeOtherControls(object.dump(-1, ' ', false, Json::error_handler_t::replace)) + "\n";
}

// A string's JSON form as dumpLine writes it inside a line: most finding texts need no
// escape and are only quoted.
std::string quoted(const std::string& text) {
    bool plain = true;
    for (size_t i = 0; i < text.size() && plain; ++i) {
        const uint8_t c = uint8_t(text[i]);
        plain = c >= 0x20 && c != '"' && c != '\\' && !mayLeadAnEscape(c);
    }
    if (plain) return '"' + text + '"';
    return escapeOtherControls(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json fileObject(const std::string& path, const std::string& modDate) {
    Json object;
    const std::string text = lossyUTF8(path);
    object["path"] = text;
    if (text != path) object["path_base64"] = base64(path);
    object["modified"] = modDate.empty() ? Json(nullptr) : Json(modDate);
    return object;
}

}  // namespace

bool JsonLinesFormat::writeBlock(const std::string* path, const std::string& modDate,
                                 const std::vector<LogError>* findings,
                                 const std::vector<bool>& muted, const PieceWriter& write,
                                 const FileVerdict& verdict) {
    if (path) {
        path_ = *path;
        modDate_ = modDate;
        if (!findings) return write(dumpLine(fileObject(path_, modDate_)));  // LogAllFiles
    }
    // The file's verdict after its findings (with LogAllFiles, a clean file's too).
    Json verdictObject = fileObject(path_, modDate_);
    verdictObject.erase("modified");
    verdictObject["verdict"] = className(verdict.verdict);
    if (!findings) {
        verdictObject["findings"] = 0;
        return write(dumpLine(verdictObject));
    }
    // Each finding's line is the file's object with three more members: the file's part is
    // made once, without its closing brace and line feed.
    std::string fileLine = dumpLine(fileObject(path_, modDate_));
    fileLine.resize(fileLine.size() - 2);
    std::string piece;
    piece.reserve(kPieceBytes + fileLine.size() +
                  256);  // a piece ends after the line that fills it
    uint64_t written = 0;
    // A flood of one finding shares one text buffer: it is classified once.
    const LogError* classified = nullptr;
    std::string_view findingClass;
    for (size_t i = 0; i < findings->size(); ++i) {
        if (!muted.empty() && muted[i]) continue;
        const LogError& finding = (*findings)[i];
        ++written;
        if (!classified || classified->logtype != finding.logtype ||
            !classified->reason.sharesBufferWith(finding.reason)) {
            findingClass = className(classify(finding).findingClass);
            classified = &finding;
        }
        piece += fileLine;
        piece += ",\"offset\":";
        piece += std::to_string(finding.offset);
        piece += ",\"type\":\"";
        piece += labelForLogType(finding.logtype);
        piece += "\",\"text\":";
        piece += quoted(lossyUTF8(finding.reason));
        piece += ",\"class\":\"";
        piece += findingClass;
        piece += "\"}\n";
        if (piece.size() >= kPieceBytes) {
            if (!write(piece)) return false;
            piece.clear();
        }
    }
    verdictObject["findings"] = written;
    piece += dumpLine(verdictObject);
    return write(piece);
}

std::string JsonLinesFormat::summaryLine(uint64_t filesScanned, uint64_t errorsLogged,
                                         uint64_t findingsMuted, bool cancelled,
                                         const VerdictTally* verdicts) {
    Json object;
    object["files_scanned"] = filesScanned;
    object["errors_logged"] = errorsLogged;
    object["findings_muted"] = findingsMuted;
    object["cancelled"] = cancelled;
    if (verdicts) {
        Json counts = Json::object();
        for (size_t i = 0; i < kFindingClassCount; ++i)
            counts[std::string(className(FindingClass(i)))] = verdicts->count(FindingClass(i));
        object["verdicts"] = counts;
    }
    return dumpLine(object);
}

std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? uint8_t(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

}  // namespace vellicor
