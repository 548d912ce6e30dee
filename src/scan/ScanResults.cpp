/*
 * Collects the files with findings from two sources: add takes them from a scan as it goes, and
 * parseLog reads them back out of the plain-text log. Either way a file left without findings is
 * dropped, the verdict comes from the findings that were kept, and the totals are raised along
 * with the list so that they agree. parseLog goes line by line with a little state, and
 * parseFindingLine and logTypeLabelled undo the layout of a finding's line.
 */
#include "scan/ScanResults.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "base/Utf8.h"

namespace vellicor {

namespace {

constexpr std::string_view kFindingIndent = "    ";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "    OFFSET  Label: text": the finding, and the length of everything before its text.
std::optional<LogError> parseFindingLine(std::string_view line, size_t& textStart) {
    // The size test comes first so that reading the character after the indent stays in range. The
    // digit also tells a finding from a continuation line, which has a space there.
    if (line.size() < kFindingIndent.size() + 1 || !line.starts_with(kFindingIndent) ||
        !isDigit(line[kFindingIndent.size()]))
        return std::nullopt;
    LogError finding;
    const char* first = line.data() + kFindingIndent.size();
    const auto [end, ec] = std::from_chars(first, line.data() + line.size(), finding.offset);
    if (ec != std::errc()) return std::nullopt;
    std::string_view rest = line.substr(size_t(end - line.data()));
    if (!rest.starts_with("  ")) return std::nullopt;
    rest.remove_prefix(2);
    const size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<int32_t> type = logTypeLabelled(rest.substr(0, colon));
    if (!type) return std::nullopt;
    finding.logtype = *type;
    // Counted from the start of the line: "    120  Label: bad" has 19 characters and rest has 10
    // with its colon at 5, so the text starts at 19 - 10 + 5 + 2 = 16.
    textStart = line.size() - rest.size() + colon + 2;
    finding.reason = FindingText(line.substr(textStart));
    return finding;
}

}  // namespace

std::string shownFindingText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A break is dropped when the result already ends in one; the i == 0 case keeps one leading
    // break. "\n\na\n\nb\n" gives "\na\nb", and breaks alone give an empty text.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\n' || (!out.empty() && out.back() != '\n') || (out.empty() && i == 0))
            out += text[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::optional<int32_t> logTypeLabelled(std::string_view label) {
    // Relies on the types from kFile to kAudio being consecutive; one outside that range would not
    // be read back.
    for (int32_t type = kFile; type <= kAudio; ++type)
        if (labelForLogType(type) == label) return type;
    return std::nullopt;
}

void ScanResults::add(const std::string& path, const std::vector<LogError>& findings,
                      const std::vector<bool>& muted) {
    FileResult file;
    for (size_t i = 0; i < findings.size(); ++i) {
        // A muted list that is not empty is indexed by the finding's position, so it needs an
        // entry for each finding.
        if (!muted.empty() && muted[i]) continue;
        const LogError& f = findings[i];
        // A copy shares the text's buffer; only a text of several lines is made anew.
        if (f.reason.view().find('\n') == std::string_view::npos)
            file.findings.push_back(f);
        else
            file.findings.push_back({f.logtype, f.offset, shownFindingText(f.reason.view())});
    }
    if (file.findings.empty()) return;
    file.shownPath = escapeName(path);
    file.verdict = verdictFor(file.findings, {});
    findings_ += file.findings.size();
    verdicts_.add(file.verdict.verdict);
    files_.push_back(std::move(file));
}

std::optional<ScanResults> ScanResults::parseLog(std::string_view text) {
    ScanResults results;
    size_t pos = 0;
    const auto nextLine = [&]() {
        // A last line without a line break ends with the text; pos then lies one past the end,
        // which stops the loop below.
        const size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        return line;
    };
    const std::string_view header = nextLine();
    if (header.find(" Version ") == std::string_view::npos ||
        header.find(" (Build ") == std::string_view::npos)
        return std::nullopt;

    FileResult file;
    bool inBlock = false;      // a block's path line has been read
    bool afterEmpty = false;   // the last line was empty: a block may begin
    size_t findingIndent = 0;  // the length before the last finding's text
    std::string continued;     // the last finding's text with its continuation lines
    const auto endFinding = [&]() {
        if (!continued.empty() && !file.findings.empty()) {
            file.findings.back().reason = FindingText(continued);
            continued.clear();
        }
    };
    const auto endBlock = [&]() {
        endFinding();
        if (inBlock && !file.findings.empty()) {
            file.verdict = verdictFor(file.findings, {});
            results.findings_ += file.findings.size();
            results.verdicts_.add(file.verdict.verdict);
            results.files_.push_back(std::move(file));
        }
        file = FileResult();
        inBlock = false;
        findingIndent = 0;
    };
    while (pos < text.size()) {
        const std::string_view line = nextLine();
        if (line.empty()) {
            endBlock();
            afterEmpty = true;
            continue;
        }
        size_t textStart = 0;
        if (inBlock) {
            if (std::optional<LogError> finding = parseFindingLine(line, textStart)) {
                // The previous finding's continued text must be stored before the push, while
                // back() is still that finding.
                endFinding();
                file.findings.push_back(std::move(*finding));
                findingIndent = textStart;
                continue;
            }
            // An indent above zero means the block has a finding, so back() is valid. With an
            // indent of 16, a line with 18 leading spaces continues the text and keeps two of
            // them; a longer line of spaces alone counts too, as npos exceeds the indent.
            if (findingIndent > 0 && line.size() > findingIndent &&
                line.find_first_not_of(' ') >= findingIndent) {
                if (continued.empty()) continued = file.findings.back().reason.str();
                continued += '\n';
                continued.append(line.substr(findingIndent));
                continue;
            }
        } else if (afterEmpty) {
            // "DATE  PATH" (the date is empty for a file logged before its analysis).
            const size_t gap = line.find("  ");
            // The first double space splits the line; with an empty date it is at 0 and the path
            // starts at 2.
            if (gap != std::string_view::npos) {
                file.shownPath = std::string(line.substr(gap + 2));
                inBlock = true;
            }
        }
        afterEmpty = false;
    }
    // The last block may end with the text instead of an empty line.
    endBlock();
    return results;
}

std::optional<ScanResults> ScanResults::readLog(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return parseLog(text);
}

}  // namespace vellicor
