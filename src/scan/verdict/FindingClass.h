// Verdict classes: what a finding means for the file, most severe first. A file's verdict
// is the most severe class among its findings; a file without findings is clean.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellicor {

enum class FindingClass : uint8_t {
    kDamaged = 0,  // audio or container data lost or unreadable: players fail, skip or stop
    kWrongName,    // the extension names another format: players choosing by it fail
    kSuspect,      // the structure is wrong, but players usually cope
    kNotChecked,   // a variant the analysis does not cover, or a file that cannot be read
    kCosmetic,     // tag text and field-format issues
    kPrivacy,      // personal information embedded in the tags
    kClean,        // a verdict only: no finding
};
inline constexpr size_t kFindingClassCount = 7;

// The severity order: a class at or above `threshold` is as severe or more.
constexpr bool atOrAbove(FindingClass c, FindingClass threshold) {
    return uint8_t(c) <= uint8_t(threshold);
}
constexpr FindingClass moreSevere(FindingClass a, FindingClass b) {
    return uint8_t(a) <= uint8_t(b) ? a : b;
}

// "damaged", "wrong name", "suspect", "not checked", "cosmetic", "privacy", "clean".
std::string_view className(FindingClass c);
// A class by its name, without regard to case; "-" or "_" may stand for the space
// ("wrong-name"). None for anything else.
std::optional<FindingClass> classNamed(std::string_view name);
// A comma-separated list of class names ("damaged,suspect"), each once; none with `error`
// naming the part that is no class. Empty parts are skipped.
std::optional<std::vector<FindingClass>> classList(std::string_view list, std::string* error);
// The classes' names joined by ", ", for messages and help.
std::string classNames(bool withClean);

// A set of classes, as the muted or listed ones.
class ClassSet {
  public:
    ClassSet() = default;
    explicit ClassSet(const std::vector<FindingClass>& classes) {
        for (FindingClass c : classes) add(c);
    }
    void add(FindingClass c) { bits_ |= uint8_t(1u << uint8_t(c)); }
    bool has(FindingClass c) const { return (bits_ >> uint8_t(c)) & 1u; }
    bool empty() const { return bits_ == 0; }

  private:
    uint8_t bits_ = 0;
};

}  // namespace vellicor
