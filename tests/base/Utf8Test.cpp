// The escaped form of file names in the log and on the terminal.
#include <gtest/gtest.h>

#include "base/Utf8.h"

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
        // bidirectional controls, which show a name in another order than its bytes
        {"x\u202Egpm.exe", "x\\xe2\\x80\\xaegpm.exe"},
        {"\u200E\u200F\u061C\u2066\u2069\u202A",
         "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c\\xe2\\x81\\xa6"
         "\\xe2\\x81\\xa9\\xe2\\x80\\xaa"},
        {"\u200D\u2026\u2028\u202F", "\u200D\u2026\u2028\u202F"},  // other characters stay
    };
    for (const auto& c : cases) EXPECT_EQ(escapeName(c.name), c.escaped) << c.escaped;
}

// Ill-formed bytes become U+FFFD wherever they fall: inside, before and after the runs of
// ASCII that are copied eight bytes at a time.
TEST(Utf8, LossyTable) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string text, repaired;
    } cases[] = {
        {"", ""},
        {"plain ascii, longer than eight", "plain ascii, longer than eight"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"\xff", r},
        {"0123456789\xff", "0123456789" + r},
        {"\xff"
         "0123456789",
         r + "0123456789"},
        {"01234567\xc3\xa9 89abcdef\xc3", "01234567\xc3\xa9 89abcdef" + r},
        {"\xe6\x97\xa5\xe6\x9c\xac\xed\xa0\x80x", "\xe6\x97\xa5\xe6\x9c\xac" + r + r + r + "x"},
        {"\xc0\xaf", r + r},
    };
    for (const auto& c : cases) EXPECT_EQ(lossyUTF8(c.text), c.repaired) << c.text;
}

}  // namespace
}  // namespace vellicor
