// The page walk of the deep Ogg check: encoders' streams pass; a cut, appended bytes and a
// granule position that goes backwards are seen.
#include <gtest/gtest.h>

#include "analysis/AudioProblems.h"
#include "formats/flac_ogg/OggPageWalk.h"
#include "support/ByteWriters.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::ByteVec;
using Texts = std::vector<std::string>;

// Puts the bytes in a file, walks its pages and returns the texts of the problems. Offsets are
// left out, as they depend on what the installed encoders wrote. The file is overwritten by each
// call.
Texts walk(const test::TempDir& dir, const ByteVec& bytes) {
    const std::string path = dir.write("walk.ogg", bytes);
    auto file = FileHandle::openForReading(path, nullptr);
    AudioProblems problems;
    walkOggPages(*file, bytes.size(), std::nullopt, problems);
    return problems.texts();
}

// Offsets of every page.
std::vector<size_t> pages(const ByteVec& b) {
    std::vector<size_t> out;
    // A page header has 27 bytes, and the bound keeps byte 26, the segment count, inside the data.
    // Markers are not checked, so the input must be whole pages from offset 0.
    for (size_t p = 0; p + 27 <= b.size();) {
        out.push_back(p);
        // The segment table's values add up to the body length: two segments of 255 and 145 give
        // 400, and the next page is 27 + 2 + 400 = 429 bytes on.
        size_t body = 0;
        for (unsigned i = 0; i < b[p + 26]; ++i) body += b[p + 27 + i];
        p += 27 + b[p + 26] + body;
    }
    return out;
}

TEST(OggPageWalk, EncodersAndDamage) {
    if (!test::haveTool("sox") || !test::haveTool("oggenc") || !test::haveTool("opusenc"))
        GTEST_SKIP() << "sox, oggenc or opusenc missing";
    test::TempDir dir;
    const std::string wav = test::shellQuote(dir.path() + "/n.wav");
    ASSERT_TRUE(
        test::runQuietly("sox -n -r 48000 -c 2 -b 16 " + wav + " synth 3 pinknoise vol 0.3"));
    ASSERT_TRUE(
        test::runQuietly("oggenc -Q -o " + test::shellQuote(dir.path() + "/v.ogg") + " " + wav));
    ASSERT_TRUE(test::runQuietly("opusenc --quiet " + wav + " " +
                                 test::shellQuote(dir.path() + "/o.opus")));
    for (const char* name : {"/v.ogg", "/o.opus"}) {
        const std::string s = test::readFile(dir.path() + name);
        const ByteVec clean(s.begin(), s.end());
        // The undamaged stream must pass first, so that problems found below come from the damage.
        EXPECT_EQ(walk(dir, clean), Texts{}) << name;
        const auto at = pages(clean);
        // Guards the index size - 2 used below and leaves several pages in front of it.
        ASSERT_GT(at.size(), 4u);
        // Cut at a page boundary: no end-of-stream page.
        EXPECT_EQ(walk(dir, ByteVec(clean.begin(), clean.begin() + long(at[at.size() - 2]))),
                  Texts{"The stream ends without an end-of-stream page (cut off)"})
            << name;
        ByteVec appended = clean;
        appended.insert(appended.end(), 40, 0x33);
        EXPECT_EQ(walk(dir, appended), Texts{"40 bytes after the last page"}) << name;
        ByteVec backwards = clean;
        // Bytes 6 to 13 of a page header hold its granule position. Zero on the last page but one
        // is lower than the position before it.
        std::fill_n(backwards.begin() + long(at[at.size() - 2]) + 6, 8, 0);
        EXPECT_EQ(walk(dir, backwards), Texts{"Granule position goes backwards"}) << name;
    }
}

}  // namespace
}  // namespace vellicor
