// The findings of one file as the database keeps them: one record a finding, in order,
// with its type (int32), offset (uint64), text length (uint32) and text, little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/LogError.h"

namespace vellicor {

std::vector<uint8_t> encodeFindings(const std::vector<LogError>& findings);
// None when the bytes are not such records (a damaged row).
std::optional<std::vector<LogError>> decodeFindings(std::span<const uint8_t> bytes);

}  // namespace vellicor
