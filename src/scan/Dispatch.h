// The dispatch table: which analyser, and which format code, a file name selects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/FormatAnalyser.h"

namespace vellicor {

class Tag;

using AnalyserFactory = std::unique_ptr<FormatAnalyser> (*)(const std::string& path, Tag& tag);

struct DispatchRow {
    bool (*test)(std::string_view name);
    int32_t tagType;
    AnalyserFactory make;  // null while the format has no analyser yet
    std::string_view formatName;
};

// The row chosen for `path`, tried in dispatch order; null for an unknown extension.
const DispatchRow* dispatchRowFor(std::string_view path);

}  // namespace vellicor
