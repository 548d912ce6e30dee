// A row of a table of whole files: its name, its bytes and the findings they give.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/ByteWriters.h"
#include "support/Findings.h"

namespace vellicor::test {

struct FileCase {
    const char* name;
    ByteVec file;
    Findings expected;
};

// Test names from the rows' names.
inline std::string caseName(const testing::TestParamInfo<FileCase>& info) {
    return info.param.name;
}

}  // namespace vellicor::test
