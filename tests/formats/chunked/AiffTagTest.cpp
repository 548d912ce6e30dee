/*
 * Checks how AIFF and AIFC files are scanned, and the conversion of the 80-bit floating-point
 * number that holds their sample rate. Damaged files are built in memory from COMM, SSND and ID3
 * chunks, and the scan's findings are compared with the expected text, offset included. A further
 * test opens files on disk and reads the title back through its field. The conversion is tested
 * apart from any file, first on chosen boundary values and then, where the processor has the same
 * format, against the hardware on random ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "fields/FieldTable.h"
#include "formats/chunked/ChunkBuilder.h"
#include "formats/chunked/Extended80.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;
// Findings are compared as a whole, so an entry must list them in the order the scan reports them,
// and an empty list demands a silent scan. Each text reads severity, "@", file offset, then the
// message.
struct AiffCase {
    const char* name;
    ByteVec file;
    Findings findings;
};

// The override changes only the size the chunk declares, not the bytes stored. With 998 bytes and
// an override of 999, the chunk claims one byte more than it has.
ByteVec id3Chunk(const ByteVec& tagBytes, int64_t sizeOverride = kNoOverride) {
    return aiffChunk("ID3 ", tagBytes, sizeOverride);
}
// The length is 10 bytes of tag header, 10 of frame header, 1 for the text encoding and then the
// title: 25 for "Song". That is odd, so its chunk is 8 + 25 + 1 pad byte.
ByteVec titleTag(const std::string& title) {
    return tag({3, 0, 0, textFrame(3, "TIT2", title)});
}

// COMM at 12 (26 bytes), SSND at 38 (20 bytes): 58 bytes in all.
TEST(AiffTag, Findings) {
    const ByteVec comm = aiffComm(), ssnd = aiffSsnd();
    const ByteVec t = titleTag("Song");  // 25 bytes: its chunk takes 34
    // A version 2.3 tag unsynchronised as a whole: the chunk holds it as stored.
    const ByteVec unsynced = tag({3, 0, 0x80,
                                  textFrame(3, "TIT2",
                                            std::string("\xFF\xFE"
                                                        "A\0",
                                                        4),
                                            1),
                                  true});
    // One byte less than the 1000 its chunk will declare, so that only the chunk overflows the
    // file while the tag in it is complete.
    const ByteVec cutTag =
        tag({3, 0, 0, textFrame(3, "TIT2", "x") + ByteVec(977, 0)});  // 999 bytes
    // Offsets follow from the chunk sizes. An APPL chunk at 38 declaring 100 bytes ends at 38 + 8
    // + 100 = 146, but with 2 bytes stored the file ends at 48. The same overflow is fatal before
    // SSND and recoverable after it. An odd FORM size is rounded up before it is compared, so 99
    // is reported as 100, against 58 - 8 = 50.
    const std::vector<AiffCase> cases = {
        {"clean", cleanAiff(), {}},
        {"AIFC", aiffFile(comm + ssnd, kNoOverride, "AIFC"), {}},
        {"11 bytes",
         bytesOf("FORM") + ByteVec(7, 0),
         {"Fatal@0: Insufficient data to contain a valid AIFF file"}},
        {"no FORM", bytesOf("RIFF") + ByteVec(54, 0), {"Fatal@0: Missing FORM chunk"}},
        {"bad type", aiffFile(comm + ssnd, kNoOverride, "WAVE"), {"Fatal@0: Invalid FORM type"}},
        {"bad type and size",
         aiffFile(comm + ssnd, 99, "WAVE"),
         {"Container@0: The contained file size of 100 does not represent the adjusted file "
          "size of 50",
          "Fatal@0: Invalid FORM type"}},
        {"FORM with only its type", aiffFile({}), {"Fatal@12: Missing COMM chunk"}},
        {"16 bytes", aiffFile({1, 2, 3, 4}), {"Fatal@16: Missing COMM chunk"}},
        {"no COMM", aiffFile(ssnd), {"Fatal@32: Missing COMM chunk"}},
        // An empty chunk at the very end is not read (a second COMM would be reported).
        {"final empty chunk", aiffFile(comm + ssnd + aiffChunk("COMM", {})), {}},
        {"odd final chunk without pad",
         aiffFile(comm + ssnd + aiffChunk("APPL", {1, 2, 3}, kNoOverride, false), 60),
         {}},
        {"bytes after the declared end",
         aiffFile(comm + ssnd, 54) + aiffChunk("APPL", {}, 1000),
         {"Container@0: The contained file size of 54 does not represent the adjusted file "
          "size of 58"}},
        {"overflow before SSND",
         aiffFile(comm + aiffChunk("APPL", {1, 2}, 100)),
         {"Fatal@38: Chunk overflows: size=100, next offset=146, file size=48"}},
        {"SSND overflows",
         aiffFile(comm + aiffChunk("SSND", ByteVec(12, 0), 1000)),
         {"Container@38: Audio chunk overflows (recoverable): size=1000, next offset=1046, file "
          "size=58"}},
        {"SSND overflows without COMM",
         aiffFile(aiffChunk("SSND", ByteVec(12, 0), 1000)),
         {"Container@12: Audio chunk overflows (recoverable): size=1000, next offset=1020, file "
          "size=32"}},
        {"a chunk after SSND overflows",
         aiffFile(comm + ssnd + aiffChunk("APPL", {1, 2}, 100)),
         {"Container@58: Chunk overflows (recoverable): size=100, next offset=166, file size=68"}},
        {"two COMM", aiffFile(comm + comm + ssnd), {"Fatal@38: More than one COMM chunk"}},
        {"short COMM",
         aiffFile(aiffChunk("COMM", ByteVec(16, 0)) + ssnd),
         {"Fatal@12: Invalid size for COMM chunk"}},
        {"rate 0",
         aiffFile(aiffComm(extended80(false, 0, 0)) + ssnd),
         {"Container@12: The sample rate is 0"}},
        {"rate -0",
         aiffFile(aiffComm(extended80(true, 0, 0)) + ssnd),
         {"Container@12: The sample rate is 0"}},
        {"rate far below the smallest double",
         aiffFile(aiffComm(extended80(false, 1, 1)) + ssnd),
         {"Container@12: The sample rate is 0"}},
        {"rate NaN", aiffFile(aiffComm(extended80(false, 0x7FFF, 1)) + ssnd), {}},
        {"tag", aiffFile(comm + id3Chunk(t) + ssnd), {}},
        {"unsynchronised tag of the chunk's size", aiffFile(comm + id3Chunk(unsynced) + ssnd), {}},
        {"2.4 tag with a footer, of the chunk's size",
         aiffFile(comm + id3Chunk(tag({4, 0, 0, textFrame(4, "TIT2", "Song"), false, true})) +
                  ssnd),
         {}},
        {"tag smaller than its chunk",
         aiffFile(comm + id3Chunk(t + ByteVec{0, 0, 0}) + ssnd),
         {"Container@38: ID3 contained size does not reflect chunk size"}},
        {"ID3 chunk one byte short at the end",
         aiffFile(comm + ssnd + aiffChunk("ID3 ", cutTag, 1000, false), 1056),
         {"Container@58: ID3 chunk overflows by one byte"}},
        {"odd ID3 chunk one byte short at the end",
         aiffFile(comm + id3Chunk(ByteVec(998, 0), 999), 1036),
         {"Fatal@38: Chunk overflows: size=999, next offset=1045, file size=1044"}},
        {"two ID3 chunks at the end",
         aiffFile(comm + ssnd + id3Chunk(t) + id3Chunk(t)),
         {"Container@92: Multiple ID3 chunks", "Container@126: Multiple ID3 chunks"}},
        {"two ID3 chunks before SSND",
         aiffFile(comm + id3Chunk(t) + id3Chunk(t) + ssnd),
         {"Container@72: Multiple ID3 chunks", "Fatal@126: Multiple ID3 chunks"}},
        {"ID3 chunks apart",
         aiffFile(comm + id3Chunk(t) + ssnd + id3Chunk(t)),
         {"Fatal@92: Multiple ID3 chunks"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scanFindings(c.file, {}, "t.aif"), c.findings) << c.name;
}

// The title must come from the first of two ID3 chunks, whichever spelling of the extension the
// file has.
TEST(AiffTag, FirstID3ChunkGivesTheFields) {
    const ByteVec file =
        aiffFile(aiffComm() + aiffSsnd() + id3Chunk(titleTag("One")) + id3Chunk(titleTag("Two")));
    for (const char* name : {"t.aiff", "t.AIFC", "t.aif"}) {
        TempDir dir;
        Settings settings;
        Tag tag(dir.write(name, file), settings);
        const TagItem* title = fieldItem(tag, field::title);
        // Stops the test here, as the next lines dereference the pointer.
        ASSERT_NE(title, nullptr) << name;
        EXPECT_EQ(title->value, "One");
        // The frame's own position: the first ID3 chunk starts at 58, followed by its 8-byte
        // header and the 10-byte tag header.
        EXPECT_EQ(title->offset, 58u + 8 + 10);
    }
}

// The significand includes the integer bit, which this format stores explicitly. The value is
// significand / 2^63 * 2^(exponent - 16383).
double convert(bool negative, uint16_t exponent, uint64_t significand) {
    return x80tod(extended80(negative, exponent, significand).data());
}

TEST(Extended80, Conversion) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    // The integer bit alone, a significand of exactly 1.0. In the 44100 case below, 0x400E is
    // 16383 + 15, so the top 16 bits of the significand, 0xAC44, are the whole number 44100.
    const uint64_t one = uint64_t(1) << 63;
    // Exponent of a value 2^k with the integer bit alone set: 16383 + k.
    EXPECT_EQ(convert(false, 0x400E, 0xAC44000000000000), 44100.0);
    EXPECT_EQ(convert(true, 16383, one), -1.0);
    // Shifting by 11 leaves 53 one bits, just what a double holds, so nothing is rounded.
    EXPECT_EQ(convert(false, 16383 + 1023, ~uint64_t(0) << 11), std::numeric_limits<double>::max());
    EXPECT_EQ(convert(false, 16383 + 1024, one), inf);
    // Rounding the 64-bit significand to 53 bits: below half, at half (to even), above.
    EXPECT_EQ(convert(false, 16383, one | 0x3FF), 1.0);
    // Of the 11 bits dropped, 0x400 is exactly half. The last bit kept is 0 here, so the tie goes
    // down; with 0xC00 it is 1, so the tie goes up to the second step above 1.0.
    EXPECT_EQ(convert(false, 16383, one | 0x400), 1.0);
    EXPECT_EQ(convert(false, 16383, one | 0xC00), 1.0 + 2 * std::ldexp(1.0, -52));
    EXPECT_EQ(convert(false, 16383, one | 0x401), 1.0 + std::ldexp(1.0, -52));
    // Rounding up past the largest double gives infinity.
    EXPECT_EQ(convert(false, 16383 + 1023, ~uint64_t(0)), inf);
    // Denormals: the smallest, half of it (a tie, to even: 0) and three quarters of it.
    EXPECT_EQ(convert(false, 16383 - 1074, one), tiny);
    EXPECT_EQ(convert(false, 16383 - 1075, one), 0.0);
    EXPECT_EQ(convert(false, 16383 - 1075, one | one >> 1), tiny);
    // A denormal keeps fewer bits: 2^-1023 has 52 down to 2^-1074, so the lowest bit set here is
    // far below half and is dropped.
    EXPECT_EQ(convert(false, 16383 - 1023, one | 1), std::ldexp(1.0, -1023));
    // Equality cannot tell -0.0 from 0.0, so the sign is tested by itself. The next value,
    // -2^-16382, is too small for a double but must keep its sign too.
    EXPECT_TRUE(std::signbit(convert(true, 0, 0)));
    EXPECT_TRUE(std::signbit(convert(true, 1, one)));
    // Infinities and NaNs: all ones in the exponent, told apart by the fraction alone.
    EXPECT_EQ(convert(false, 0x7FFF, one), inf);
    // The integer bit is clear here, and the value must still be an infinity.
    EXPECT_EQ(convert(true, 0x7FFF, 0), -inf);
    EXPECT_TRUE(std::isnan(convert(false, 0x7FFF, one | 1)));
    EXPECT_TRUE(std::isnan(convert(true, 0x7FFF, 1)));

    EXPECT_EQ(truncatedUnsigned(44100.9), 44100u);
    // Converting a negative number this large, a NaN or an infinity to an unsigned integer with a
    // plain cast is undefined in C++, so the results are pinned: 0, 0 and the largest value.
    EXPECT_EQ(truncatedUnsigned(-5.0), 0u);
    EXPECT_EQ(truncatedUnsigned(std::nan("")), 0u);
    EXPECT_EQ(truncatedUnsigned(inf), UINT64_MAX);
}

#if (defined(__x86_64__) || defined(__i386__)) && __LDBL_MANT_DIG__ == 64
// The processor's own extended format, converted by the hardware, agrees on normal
// numbers of every exponent.
TEST(Extended80, AgreesWithTheProcessor) {
    // A fixed seed repeats the same numbers on every run.
    std::mt19937_64 rng(80);
    for (int i = 0; i < 200000; ++i) {
        const bool negative = rng() & 1;
        // Gives 1 to 0x7FFE, leaving out zeros and denormals (0) and infinities and NaNs (0x7FFF).
        // Only about one in sixteen of these exponents fits a double; the others must agree on
        // infinity or zero.
        const uint16_t exponent = uint16_t(1 + rng() % 0x7FFE);
        // The processor rejects a number with a nonzero exponent and a clear integer bit as
        // invalid, so the bit is forced on.
        const uint64_t significand = rng() | uint64_t(1) << 63;
        const ByteVec be = extended80(negative, exponent, significand);
        long double native = 0;
        uint8_t le[10];
        // The file format is big-endian and x86 memory little-endian, so the ten bytes are
        // reversed.
        for (int k = 0; k < 10; ++k) le[k] = be[9 - k];
        // A long double takes more than 10 bytes in memory on common x86 systems, but only these
        // carry the value; the rest is padding.
        std::memcpy(&native, le, 10);
        const double expected = double(native);
        // ASSERT ends the test at the first mismatch instead of printing up to 200000 of them.
        ASSERT_EQ(x80tod(be.data()), expected) << exponent << " " << significand;
    }
}
#endif

}  // namespace
}  // namespace vellicor
