#include "cli/ExplainCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <ostream>
#include <vector>

#include "analysis/LogError.h"
#include "base/Utf8.h"
#include "scan/verdict/FindingCatalogue.h"

namespace vellicor::cli {

namespace {

constexpr int32_t kLabelledTypes[] = {kFile,  kContainer, kFraming,   kTagFinding,
                                      kFatal, kPrivacy,   kRenameMP3, kAudio};

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return out;
}

// A finding as the log writes it ("    000000001234  Tag: text"), or as a user copies
// part of it ("Tag: text"): the type, when a label opens it, and the text.
struct Finding {
    std::optional<int32_t> type;
    std::string text;
};

Finding parseFinding(std::string text) {
    size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return {std::nullopt, text};
    size_t digits = start;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits > start && text.compare(digits, 2, "  ") == 0) start = digits + 2;
    text.erase(0, start);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (int32_t type : kLabelledTypes) {
        const std::string label = std::string(labelForLogType(type)) + ": ";
        if (text.starts_with(label)) return {type, text.substr(label.size())};
    }
    return {std::nullopt, text};
}

// Words wrapped to 79 columns under an indent.
std::string wrapped(std::string_view text, size_t indent) {
    std::string out(indent, ' ');
    size_t column = indent;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const size_t length = end - pos;
        if (column > indent && column + 1 + length > 79) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out.append(text, pos, length);
        column += length;
        pos = end + 1;
    }
    return out + "\n";
}

// One entry: its class and its pattern as the log shows it, then its sentence.
std::string shown(const CatalogueEntry& e) {
    std::string pattern(e.pattern);
    // The chunk error's dump follows on continuation lines: shown on the one line here.
    for (size_t at; (at = pattern.find("\n\n")) != std::string::npos;) pattern.replace(at, 2, " ");
    std::string cls(className(e.findingClass));
    cls.resize(std::max<size_t>(cls.size() + 2, 13), ' ');
    return cls + std::string(labelForLogType(e.logtype)) + ": " + escapeName(pattern) + "\n" +
           wrapped(e.sentence, 13);
}

}  // namespace

CLI::App* addExplainCommand(CLI::App& app, ExplainOptions& options) {
    auto* explain = app.add_subcommand(
        "explain",
        "print what each finding means and what to do about it, with its verdict class; with "
        "TEXT, only the findings it matches (a line of the log, part of a text, or a class)");
    explain->group("Commands");
    explain->add_option("TEXT", options.text, "a finding's text or a line of the log");
    return explain;
}

int runExplain(const ExplainOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<const CatalogueEntry*> found;
    const auto catalogue = findingCatalogue();
    if (options.text.empty()) {
        for (const CatalogueEntry& e : catalogue) found.push_back(&e);
    } else if (const auto cls = classNamed(options.text)) {
        for (const CatalogueEntry& e : catalogue)
            if (e.findingClass == *cls) found.push_back(&e);
    } else {
        const Finding finding = parseFinding(options.text);
        // The text as a whole, of its type when a label says it, else of any type.
        if (finding.type) {
            if (const CatalogueEntry* e = catalogueEntryFor(*finding.type, finding.text))
                found.push_back(e);
        } else {
            for (int32_t type : kLabelledTypes)
                if (const CatalogueEntry* e = catalogueEntryFor(type, finding.text))
                    found.push_back(e);
        }
        // Else the entries whose pattern holds the words given, without regard to case.
        if (found.empty()) {
            const std::string words = lowered(finding.text);
            for (const CatalogueEntry& e : catalogue)
                if ((!finding.type || e.logtype == *finding.type) &&
                    lowered(e.pattern).find(words) != std::string::npos)
                    found.push_back(&e);
        }
    }
    if (found.empty()) {
        err << "vellicor: no finding of the catalogue matches \"" << escapeName(options.text)
            << "\" (vellicor explain lists them all)\n";
        return 1;
    }
    bool first = true;
    for (const CatalogueEntry* e : found) {
        if (!first) out << "\n";
        first = false;
        out << shown(*e);
    }
    return out ? 0 : 2;
}

}  // namespace vellicor::cli
