/*
 * Runs a table of byte sequences through the Latin-1, UTF-8, UTF-16 and ASCII decoders and
 * compares the UTF-8 text that comes back. Each row carries the decoder to call, so one loop
 * serves them all, and rows share no state or order. The result is an optional string: malformed
 * input must give no value, while empty input must give an empty string.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fields/TextDecoding.h"

namespace vellicor {
namespace {

using Bytes = std::vector<uint8_t>;
using Decoder = std::optional<std::string> (*)(std::span<const uint8_t>);

struct Case {
    const char* name;
    // A plain function pointer, so a decoder fits here only if it takes just a byte span and
    // returns an optional string.
    Decoder decode;
    Bytes bytes;
    std::optional<std::string> text;  // none: a decoding failure
};

TEST(TextDecoding, CasesTellFailureFromEmptyText) {
    // Expected texts holding a nil are built with an explicit length, since a bare literal would
    // end at the first nil. Some literals are split because a hex escape would swallow a following
    // letter such as a or b. In the surrogate pair row, 3D D8 00 DE reads little-endian as D83D
    // DE00, which combine to U+1F600, or F0 9F 98 80 in UTF-8.
    const std::vector<Case> cases = {
        {"latin1 empty", decodeLatin1, {}, ""},
        {"latin1 high bytes",
         decodeLatin1,
         {'a', 0xE9, 0xFF, 0x00, 'b'},
         std::string("a\xC3\xA9\xC3\xBF\0b", 7)},
        {"utf8 empty", decodeUTF8, {}, ""},
        {"utf8 valid",
         decodeUTF8,
         {0xE2, 0x82, 0xAC, 0x00, 'x'},
         std::string("\xE2\x82\xAC\0x", 5)},
        {"utf8 bom kept",
         decodeUTF8,
         {0xEF, 0xBB, 0xBF, 'a'},
         "\xEF\xBB\xBF"
         "a"},
        {"utf8 cut off", decodeUTF8, {'a', 0xE2, 0x82}, std::nullopt},
        {"utf8 overlong", decodeUTF8, {0xC0, 0xAF}, std::nullopt},
        {"utf8 surrogate", decodeUTF8, {0xED, 0xA0, 0x80}, std::nullopt},
        {"utf8 beyond U+10FFFF", decodeUTF8, {0xF4, 0x90, 0x80, 0x80}, std::nullopt},
        {"utf8 lone continuation", decodeUTF8, {0x80}, std::nullopt},
        // ASCII is skipped eight bytes at a time: a bad byte after such runs still counts.
        {"utf8 bad after ascii runs",
         decodeUTF8,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xC3, 0xA9,
          'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 0xFF},
         std::nullopt},
        {"utf16 empty", decodeUTF16WithBOM, {}, ""},
        {"utf16 bom only", decodeUTF16WithBOM, {0xFF, 0xFE}, ""},
        {"utf16 little-endian", decodeUTF16WithBOM, {0xFF, 0xFE, 'h', 0, 0xE9, 0}, "h\xC3\xA9"},
        {"utf16 big-endian", decodeUTF16WithBOM, {0xFE, 0xFF, 0, 'h', 0x20, 0xAC}, "h\xE2\x82\xAC"},
        {"utf16 no bom is big-endian", decodeUTF16WithBOM, {0, 'h', 0, 'i'}, "hi"},
        // Each string of a multi-string text carries its own mark, in either byte order.
        {"utf16 mark after nil starts a string",
         decodeUTF16WithBOM,
         {0xFF, 0xFE, 'a', 0, 0, 0, 0xFE, 0xFF, 0, 'b', 0, 0, 0xFF, 0xFE, 'c', 0},
         std::string("a\0b\0c", 5)},
        {"utf16 mark inside a string stays",
         decodeUTF16WithBOM,
         {0xFF, 0xFE, 'a', 0, 0xFF, 0xFE, 'b', 0},
         "a\xEF\xBB\xBF"
         "b"},
        {"utf16 surrogate pair",
         decodeUTF16WithBOM,
         {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE},
         "\xF0\x9F\x98\x80"},
        {"utf16 lone high surrogate",
         decodeUTF16WithBOM,
         {0xFF, 0xFE, 0x3D, 0xD8, 'a', 0},
         std::nullopt},
        {"utf16 high surrogate at end", decodeUTF16WithBOM, {0xFF, 0xFE, 0x3D, 0xD8}, std::nullopt},
        {"utf16 lone low surrogate", decodeUTF16WithBOM, {0xFE, 0xFF, 0xDE, 0x00}, std::nullopt},
        {"utf16 odd length", decodeUTF16WithBOM, {0xFF, 0xFE, 'a', 0, 'b'}, std::nullopt},
        {"utf16be empty", decodeUTF16BE, {}, ""},
        {"utf16be plain", decodeUTF16BE, {0, 'o', 0, 'k'}, "ok"},
        {"utf16be keeps fe ff", decodeUTF16BE, {0xFE, 0xFF, 0, 'k'}, "\xEF\xBB\xBFk"},
        {"utf16be odd", decodeUTF16BE, {0, 'o', 0}, std::nullopt},
        {"ascii empty", decodeASCII, {}, ""},
        {"ascii plain", decodeASCII, {'a', 0x7F, 0}, std::string("a\x7F\0", 3)},
        {"ascii high byte", decodeASCII, {'a', 0x80}, std::nullopt},
    };
    // The vector converts to a span, of length zero in the empty rows. An absent optional is
    // unequal to an empty string, so mixing up the two fails the row; later rows still run.
    for (const auto& c : cases) EXPECT_EQ(c.decode(c.bytes), c.text) << c.name;
}

}  // namespace
}  // namespace vellicor
