#include "scan/FindingTally.h"

#include <algorithm>
#include <unordered_set>

#include "base/Utf8.h"
#include "scan/verdict/FindingCatalogue.h"

namespace vellicor {

namespace {

// Bytes from 0x80 up count as letters, so a quote beside a non-ASCII UTF-8 character is taken for
// an apostrophe.
bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Longest name taken out: an MP4 path such as 'moov-udta-meta' or four bytes as {0x..}.
constexpr size_t kMaxNameLength = 40;

// The length of the quoted name opening at `open`, quotes included; 0 when none opens
// there. A name opens with a quote that does not follow a letter (so "Publisher's" is no
// quote) and closes with the next quote that no letter follows, on the same line.
size_t quotedNameAt(std::string_view text, size_t open) {
    if (open > 0 && isWordByte(text[open - 1])) return 0;
    const size_t close = text.find('\'', open + 1);
    if (close == std::string_view::npos || close == open + 1 || close - open - 1 > kMaxNameLength)
        return 0;
    if (close + 1 < text.size() && isWordByte(text[close + 1])) return 0;
    if (text.find('\n', open) < close) return 0;
    return close + 1 - open;
}

// The length of the number at `at`: a decimal run (with its decimal points: 2.4) or a
// hexadecimal one (0x1f), not part of a word (ID3, co64, v1.0 stay); 0 when none.
size_t numberAt(std::string_view text, size_t at) {
    if (!isDigit(text[at]) || (at > 0 && (isWordByte(text[at - 1]) || text[at - 1] == '.')))
        return 0;
    size_t end = at;
    if (text.compare(at, 2, "0x") == 0 && at + 2 < text.size() && isHexDigit(text[at + 2])) {
        end = at + 2;
        while (end < text.size() && isHexDigit(text[end])) ++end;
    } else {
        while (end < text.size() &&
               (isDigit(text[end]) ||
                (text[end] == '.' && end + 1 < text.size() && isDigit(text[end + 1]))))
            ++end;
    }
    if (end < text.size() && isWordByte(text[end])) return 0;
    return end - at;
}

void addStar(std::string& out) {
    if (out.empty() || out.back() != '*' || (out.size() >= 2 && out[out.size() - 2] == '\\'))
        out += '*';
}

}  // namespace

std::string findingKind(const LogError& finding) {
    const std::string text = lossyUTF8(finding.reason.str());
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (c == '\'') {
            if (const size_t length = quotedNameAt(text, pos)) {
                out += "'*'";
                pos += length;
                continue;
            }
        } else if (const size_t length = numberAt(text, pos)) {
            addStar(out);
            pos += length;
            continue;
        } else if (c == '\n' || c == '\r') {
            // What follows a line break is a dump of numbers (the chunk error's).
            addStar(out);
            break;
        } else if (uint8_t(c) < 0x20 || c == 0x7F) {
            addStar(out);
            ++pos;
            continue;
        } else if (c == '*' || c == '?' || c == '[' || c == '\\') {
            out += '\\';
        }
        out += c;
        ++pos;
    }
    return out;
}

void FindingTally::add(const std::vector<LogError>& findings, const std::vector<bool>& muted) {
    std::unordered_set<std::string> kindsOfFile;
    for (size_t i = 0; i < findings.size(); ++i) {
        const FindingClass findingClass = classify(findings[i]).findingClass;
        // Keyed by class and kind: one text may be written under two types.
        const char classKey = char('0' + int(findingClass));
        std::string kind = classKey + findingKind(findings[i]);
        if (rows_.size() >= kMaxKinds && !rows_.count(kind))
            kind = classKey + std::string(kOtherKinds);
        Row& row = rows_[kind];
        if (row.kind.empty()) {
            row.kind = kind.substr(1);
            row.findingClass = findingClass;
        }
        ++row.findings;
        if (!muted.empty() && muted[i]) ++row.muted;
        if (kindsOfFile.insert(std::move(kind)).second) ++row.files;
    }
}

std::vector<FindingTally::Row> FindingTally::rows() const {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (const auto& [kind, row] : rows_) out.push_back(row);
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        if (a.findingClass != b.findingClass) return a.findingClass < b.findingClass;
        return a.findings != b.findings ? a.findings > b.findings : a.kind < b.kind;
    });
    return out;
}

std::string FindingTally::table() const {
    if (rows_.empty()) return {};
    const std::vector<Row> sorted = rows();
    const std::string headings[] = {"Findings", "Files", "Muted"};
    size_t widths[3];
    for (size_t i = 0; i < 3; ++i) widths[i] = headings[i].size();
    for (const auto& row : sorted) {
        widths[0] = std::max(widths[0], std::to_string(row.findings).size());
        widths[1] = std::max(widths[1], std::to_string(row.files).size());
        widths[2] = std::max(widths[2], std::to_string(row.muted).size());
    }
    size_t classWidth = std::string_view("Class").size();
    for (const auto& row : sorted)
        classWidth = std::max(classWidth, className(row.findingClass).size());
    auto line = [&](const std::string(&cells)[3], std::string_view cls, const std::string& kind) {
        std::string text;
        for (size_t i = 0; i < 3; ++i) {
            text.append(widths[i] - cells[i].size(), ' ');
            text += cells[i];
            text += "  ";
        }
        text += cls;
        text.append(classWidth - cls.size() + 2, ' ');
        return text + kind + "\n";
    };
    std::string text = line(headings, "Class", "Kind");
    for (const auto& row : sorted) {
        const std::string cells[] = {std::to_string(row.findings), std::to_string(row.files),
                                     std::to_string(row.muted)};
        text += line(cells, className(row.findingClass), row.kind);
    }
    return text;
}

}  // namespace vellicor
