// The shared part of the fuzz targets: the input becomes a file with the format's extension
// and is analysed through the real read path, with every optional report switched on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/Settings.h"

namespace vellicor::fuzz {

// Settings with every logging option on (LogID3v1, LogPriv, LogDups), so that every branch
// that reports something is reachable.
Settings fuzzSettings();

// The path of a file named "input.<extension>" that holds exactly `data` when this returns.
// It is a link to an in-memory file of this process, made once per extension.
std::string inputFile(const uint8_t* data, size_t size, std::string_view extension);

// Analyses `data` as a file named with `extension` and formats every finding as the log
// would, so that a bad text shows up under the sanitizers.
void analyseAsFile(const uint8_t* data, size_t size, std::string_view extension);

}  // namespace vellicor::fuzz
