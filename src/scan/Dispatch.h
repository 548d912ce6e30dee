// The dispatch table, the one description of each format the scanner knows: the file-name
// extensions that select it, its format code, its analyser, its display name, its MIME
// types and the name of its fuzz target. Everything else that lists formats (the file-name
// tests, the unknown-extension finding, the fuzz targets, the tests) is derived from it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "analysis/FormatAnalyser.h"

namespace vellicor {

class Tag;

using AnalyserFactory = std::unique_ptr<FormatAnalyser> (*)(const std::string& path, Tag& tag);

struct DispatchRow {
    // Short name: the fuzz target fuzz_<key> and its seeds in fuzz/corpus/<key>/.
    std::string_view key;
    // Lower case, without the dot; the first is the one the fuzz target analyses as.
    std::span<const std::string_view> extensions;
    // Selected like the others, but not named in the unknown-extension finding.
    std::span<const std::string_view> unlistedExtensions;
    int32_t tagType;
    AnalyserFactory make;  // null while the format has no analyser yet
    std::string_view formatName;
    std::span<const std::string_view> mimeTypes;

    // Whether `name` ends with a dot and one of the row's extensions (in any case).
    bool selects(std::string_view name) const;
};

// Every row, in dispatch order.
std::span<const DispatchRow> dispatchRows();

// The row chosen for `path`, tried in dispatch order; null for an unknown extension.
const DispatchRow* dispatchRowFor(std::string_view path);

// The row of that key, or null.
const DispatchRow* dispatchRowNamed(std::string_view key);

// The Container finding of a file whose extension selects no row: the listed extensions of
// the rows taken in the order of their keys, each row's in alphabetical order.
const std::string& unknownExtensionText();

}  // namespace vellicor
