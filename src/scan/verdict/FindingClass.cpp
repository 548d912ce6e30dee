/*
 * Turns finding classes into names and reads names back, singly or from a comma-separated list.
 * Both directions share one table indexed by the class's numeric value. The list reader looks up
 * each trimmed part by name and, on a miss, puts the accepted names in its error.
 */
#include "scan/verdict/FindingClass.h"

#include "base/Utf8.h"

namespace vellicor {

namespace {

// The order must match the enum's values. Entries stay lower case with spaces, because only the
// typed name is folded: "Wrong_Name" matches "wrong name".
constexpr std::array<std::string_view, kFindingClassCount> kNames = {
    "damaged", "wrong name", "suspect", "not checked", "cosmetic", "privacy", "clean"};

char folded(char c) {
    if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
    if (c == '-' || c == '_') return ' ';
    return c;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::string_view className(FindingClass c) {
    const size_t i = size_t(c);
    return i < kNames.size() ? kNames[i] : std::string_view("unknown");
}

std::optional<FindingClass> classNamed(std::string_view name) {
    name = trimmed(name);
    for (size_t i = 0; i < kNames.size(); ++i) {
        const std::string_view candidate = kNames[i];
        if (candidate.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k) same = folded(name[k]) == candidate[k];
        if (same) return FindingClass(i);
    }
    return std::nullopt;
}

// Keeps first-mention order and drops repeats: "suspect,,privacy,suspect" gives suspect, privacy.
// An empty list gives an empty vector, not nullopt; one unknown part rejects the whole list.
std::optional<std::vector<FindingClass>> classList(std::string_view list, std::string* error) {
    std::vector<FindingClass> out;
    ClassSet seen;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view part = trimmed(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (part.empty()) continue;
        const auto c = classNamed(part);
        if (!c) {
            if (error)
                *error = "\"" + escapeName(part) +
                         "\" is no class (the classes: " + classNames(true) + ")";
            return std::nullopt;
        }
        if (!seen.has(*c)) out.push_back(*c);
        seen.add(*c);
    }
    return out;
}

std::string classNames(bool withClean) {
    std::string out;
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (!withClean && FindingClass(i) == FindingClass::kClean) continue;
        // Tests the output, not the index, so a skipped class leaves no stray comma.
        if (!out.empty()) out += ", ";
        out += kNames[i];
    }
    return out;
}

}  // namespace vellicor
