// The escaped form of file names in the log and on the terminal.
#include <gtest/gtest.h>

#include "scan/Utf8.h"

namespace vellicor {
namespace {

TEST(Utf8, EscapeNameTable) {
    struct Case {
        std::string name, escaped;
    } cases[] = {
        {"/Music/plain é 日本.mp3", "/Music/plain é 日本.mp3"},  // unchanged, byte for byte
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\x1b[31m", "\\x1b[31m"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"c1\xc2\x9b", "c1\\xc2\\x9b"},      // a C1 control, one escape per byte
        {"bad\xff\xc3", "bad\\xff\\xc3"},    // not UTF-8, including a cut sequence
        {"over\xc0\xaf", "over\\xc0\\xaf"},  // an overlong "/"
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeName(c.name), c.escaped) << c.escaped;
}

}  // namespace
}  // namespace vellicor
