// The findings of one file as the database keeps them: one record a finding, in order,
// with its type (int32), offset (uint64), text length (uint32) and text, little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/LogError.h"

namespace vellicor {

// Texts met before, for decoding the findings of many files: most files share their texts
// with others, and a shared text costs one buffer instead of one a finding.
class FindingTexts {
  public:
    // The text with these bytes: the one kept, or a new one kept from now on.
    FindingText get(std::string_view bytes);

  private:
    static constexpr size_t kMostKept = 4096;                 // then the cache starts afresh
    static constexpr size_t kLongest = 256;                   // longer texts are not kept
    std::unordered_map<std::string_view, FindingText> kept_;  // keys view their texts
};

std::vector<uint8_t> encodeFindings(const std::vector<LogError>& findings);
// None when the bytes are not such records (a damaged row). `texts`, if given, lends the
// findings texts equal to earlier ones.
std::optional<std::vector<LogError>> decodeFindings(std::span<const uint8_t> bytes,
                                                    FindingTexts* texts = nullptr);

}  // namespace vellicor
