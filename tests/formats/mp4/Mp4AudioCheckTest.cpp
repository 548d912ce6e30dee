// The deep check of MPEG-4 sound tracks (CheckAudio): sample tables with one fault each,
// and files of real encoders that must pass without an Audio finding.
#include <gtest/gtest.h>

#include "AtomBuilder.h"
#include "Mp4TestSupport.h"
#include "formats/id3/ID3Builders.h"
#include "support/Shell.h"

namespace vellicor::test::mp4 {
namespace {

// A sound track of `samples` samples of 10 bytes, two to a chunk, 1024 ticks each, over
// an mdat of 40 bytes (or `mdats`, whose first one's content holds chunk 0). `place` moves
// chunk 1 relative to where it belongs.
struct Layout {
    uint32_t samples = 4;
    int64_t place = 0;
    uint32_t mediaDuration = 4096;
    ByteVec mdats = mdat(40);
};

ByteVec soundFile(const Layout& l) {
    auto build = [&](uint32_t mdatContent) {
        const ByteVec mdhd =
            box("mdhd", cat({beBytes(0, 4), beBytes(0, 4), beBytes(0, 4), beBytes(44100, 4),
                             beBytes(l.mediaDuration, 4), beBytes(0x55c4, 2), beBytes(0, 2)}));
        const ByteVec stbl = cat({
            stsd(sampleEntry("mp4a", esds())),
            box("stts",
                cat({beBytes(0, 4), beBytes(1, 4), beBytes(l.samples, 4), beBytes(1024, 4)})),
            box("stsc",
                cat({beBytes(0, 4), beBytes(1, 4), beBytes(1, 4), beBytes(2, 4), beBytes(1, 4)})),
            box("stsz", cat({beBytes(0, 4), beBytes(10, 4), beBytes(l.samples, 4)})),
            box("stco", cat({beBytes(0, 4), beBytes(2, 4), beBytes(mdatContent, 4),
                             beBytes(uint32_t(int64_t(mdatContent) + 20 + l.place), 4)})),
        });
        const ByteVec trak =
            box("trak", box("mdia", cat({mdhd, hdlr("soun"), box("minf", box("stbl", stbl))})));
        return m4a(trak, l.mdats);
    };
    const ByteVec probe = build(0);
    return build(uint32_t(probe.size() - l.mdats.size() + 8));
}

// The Audio findings of the deep check, one line each, joined by newlines.
std::string audioLines(const ByteVec& file) {
    std::string out;
    for (const auto& f : test::audioFindings(file, test::withAudioCheck(), "a.m4a"))
        out += (out.empty() ? "" : "\n") + f;
    return out;
}

TEST(Mp4AudioCheck, SampleTables) {
    const uint64_t size = soundFile({}).size();
    const uint64_t mdatContent = size - 40;
    const uint64_t stsz = offsetOf(soundFile({}), "stsz");
    const uint64_t mdhd = offsetOf(soundFile({}), "mdhd");
    struct Case {
        const char* name;
        Layout layout;
        std::string expected;
        bool atTheEnd = false;  // the default scan's stream-end check finds it too
    } cases[] = {
        {"clean", {}, ""},
        {"a chunk past the end of the file",
         {4, 15},
         finding("Audio", mdatContent + 35,
                 "Sound samples reach past the end of the file: 15 bytes"),
         true},
        {"a chunk in moov",
         {4, -int64_t(mdatContent)},
         finding("Audio", 20, "Sound samples lie outside every mdat atom: 20 bytes")},
        {"more sizes than the chunks place",
         {5, 0, 5120},
         finding("Audio", stsz, "The sample table's chunks hold 4 samples, its sizes 5")},
        {"a media duration that disagrees",
         {4, 0, 4000},
         finding("Audio", mdhd, "The sample table's duration is 4096, the media header's 4000")},
        // Two mdats of 20 bytes with a free atom between: chunk 1 in the second, or in the
        // free atom.
        {"chunks in two mdats", {4, 16, 4096, cat({mdat(20), box("free", {}), mdat(20)})}, ""},
        {"a chunk between two mdats",
         {4, 0, 4096, cat({mdat(20), box("free", {}), mdat(20)})},
         finding("Audio", mdatContent + 20, "Sound samples lie outside every mdat atom: 20 bytes")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analyse(soundFile(c.layout)).findings(), c.atTheEnd ? c.expected : "") << c.name;
        EXPECT_EQ(audioLines(soundFile(c.layout)), c.expected) << c.name;
    }
}

// The default scan's stream-end check: the last chunk of the sound track must end within
// the file. A cut "mdat" of a stated size is the analysis's finding; one of size 0 (to the
// end of the file) only the chunk tables can show cut.
TEST(Mp4AudioCheck, StreamEnd) {
    const ByteVec whole = soundFile({});
    const uint64_t size = whole.size(), lastChunk = size - 20;
    ByteVec open = whole;  // the mdat's size field: 0
    std::fill_n(open.end() - 48, 4, 0);
    auto cut = [](ByteVec b, uint64_t n) {
        b.resize(b.size() - n);
        return b;
    };
    EXPECT_EQ(analyse(open).findings(), "");
    EXPECT_EQ(analyse(cut(open, 5)).findings(),
              finding("Audio", lastChunk, "Sound samples reach past the end of the file: 5 bytes"));
    EXPECT_EQ(
        analyse(cut(open, 25)).findings(),
        finding("Audio", lastChunk, "Sound samples reach past the end of the file: 20 bytes"));
    const std::string withSize = analyse(cut(whole, 5)).findings();
    EXPECT_EQ(withSize.find("Audio@"), std::string::npos) << withSize;
    EXPECT_NE(withSize.find("'mdat' overflows file size (truncated)"), std::string::npos)
        << withSize;
}

TEST(Mp4AudioCheck, RealEncoders) {
    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    // The sine is the first input; the video case adds a second one through its options.
    const std::string ffmpeg =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=2 ";
    const std::pair<const char*, std::string> files[] = {
        {"aac.m4a", "-c:a aac"},
        {"alac.m4a", "-c:a alac"},
        {"faststart.m4a", "-c:a aac -movflags +faststart"},
        {"low.m4b", "-c:a aac -b:a 32k -ar 22050"},
        {"mp3.mp4", "-c:a mp3"},
        {"video.mp4",
         "-f lavfi -i testsrc=duration=2:size=64x48:rate=10 -c:v mpeg4 -c:a aac -shortest"},
    };
    for (const auto& [name, options] : files) {
        const std::string path = dir.path() + "/" + name;
        ASSERT_TRUE(test::runQuietly(ffmpeg + options + " " + test::shellQuote(path))) << name;
        const auto a = analyseFile(path, test::withAudioCheck());
        EXPECT_EQ(a.findings(), "") << name;
    }
}

}  // namespace
}  // namespace vellicor::test::mp4
