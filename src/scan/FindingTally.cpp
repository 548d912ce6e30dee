/*
 * Counts findings by kind over many files and lays the counts out as a text table. Each finding
 * becomes a key made of its label and its text with quoted names masked, and that key selects the
 * row to increment. Sorting happens on a copy when the rows are asked for. Findings of one file
 * must arrive in a single add call, or the file is counted more than once.
 */
#include "scan/FindingTally.h"

#include <algorithm>
#include <unordered_set>

#include "scan/Utf8.h"

namespace vellicor {

namespace {

// Bytes from 0x80 up count as letters, so a quote beside a non-ASCII UTF-8 character is taken for
// an apostrophe.
bool isWordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u >= 0x80;
}

// Longest name taken out: an MP4 path such as 'moov-udta-meta' or four bytes as {0x..}.
constexpr size_t kMaxNameLength = 40;

}  // namespace

std::string findingKind(const LogError& finding) {
    const std::string_view text = finding.reason.view();
    std::string out(labelForLogType(finding.logtype));
    out += ": ";
    size_t pos = 0;
    while (pos < text.size()) {
        // A name opens with a quote that does not follow a letter (so "Publisher's" is no
        // quote) and closes with the next quote that no letter follows.
        const size_t open = text.find('\'', pos);
        if (open == std::string::npos) break;
        const size_t close = text.find('\'', open + 1);
        const bool opens = open == 0 || !isWordByte(text[open - 1]);
        // A name has 1 to 40 bytes and no line break. When no line break follows, find gives npos,
        // which is greater than any valid close.
        const bool closes = close != std::string::npos && close > open + 1 &&
                            close - open - 1 <= kMaxNameLength &&
                            (close + 1 == text.size() || !isWordByte(text[close + 1])) &&
                            text.find('\n', open) > close;
        // Only the rejected opening quote is passed over, so the next quote can still open a name.
        // In "Publisher's 'TPUB' frame" the quote at 9 follows a letter and is copied; the one at
        // 12 opens a name that is masked.
        if (!opens || !closes) {
            out.append(text, pos, open + 1 - pos);
            pos = open + 1;
            continue;
        }
        out.append(text, pos, open - pos);
        out += "'\u2026'";
        pos = close + 1;
    }
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    return lossyUTF8(out);
}

void FindingTally::add(const std::vector<LogError>& findings, const std::vector<bool>& muted) {
    std::unordered_set<std::string> kindsOfFile;
    for (size_t i = 0; i < findings.size(); ++i) {
        std::string kind = findingKind(findings[i]);
        // The shared row comes on top of the limit, so the map holds at most kMaxKinds + 1 rows.
        if (rows_.size() >= kMaxKinds && !rows_.count(kind)) kind = kOtherKinds;
        Row& row = rows_[kind];
        if (row.kind.empty()) row.kind = kind;
        ++row.findings;
        if (!muted.empty() && muted[i]) ++row.muted;
        // Three findings of one kind in a file add 3 to findings but 1 to files. This step comes
        // last because it moves kind away.
        if (kindsOfFile.insert(std::move(kind)).second) ++row.files;
    }
}

std::vector<FindingTally::Row> FindingTally::rows() const {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (const auto& [kind, row] : rows_) out.push_back(row);
    // The tie-break on text keeps the order independent of the hash map's iteration.
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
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
    // Right-aligns the numbers: 12 under "Findings" gets six spaces in front. Widths cover
    // headings and cells alike, so the subtraction cannot wrap.
    auto line = [&](const std::string(&cells)[3], const std::string& kind) {
        std::string text;
        for (size_t i = 0; i < 3; ++i) {
            text.append(widths[i] - cells[i].size(), ' ');
            text += cells[i];
            text += "  ";
        }
        return text + kind + "\n";
    };
    std::string text = line(headings, "Kind");
    for (const auto& row : sorted) {
        const std::string cells[] = {std::to_string(row.findings), std::to_string(row.files),
                                     std::to_string(row.muted)};
        text += line(cells, row.kind);
    }
    return text;
}

}  // namespace vellicor
