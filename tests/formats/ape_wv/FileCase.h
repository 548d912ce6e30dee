// Table rows of whole files and the findings they give, for the Monkey's Audio and
// WavPack tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/id3/ID3Builders.h"

namespace vellicor::test {

using Findings = std::vector<std::string>;

struct FileCase {
    const char* name;
    ByteVec file;
    Findings expected;
};

// Test names from the rows' names.
inline std::string caseName(const testing::TestParamInfo<FileCase>& info) {
    return info.param.name;
}

// A finding as findingsOf writes it: "Label@offset: text".
inline std::string at(uint64_t offset, const std::string& text, const std::string& label = "File") {
    return label + "@" + std::to_string(offset) + ": " + text;
}

}  // namespace vellicor::test
