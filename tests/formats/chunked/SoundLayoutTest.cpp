// Where each analyser says the sound data lies and how it is laid out, as read from the
// headers during the walk, for checks of the sound data that need no second parse.
#include <gtest/gtest.h>

#include "base/ByteOrder.h"
#include "formats/chunked/AiffTag.h"
#include "formats/chunked/ChunkBuilder.h"
#include "formats/chunked/DffTag.h"
#include "formats/chunked/DsfTag.h"
#include "formats/chunked/WavTag.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using namespace test;
using namespace test::chunked;

// A record for a file of an extension nobody dispatches, so that the analyser under test
// is the only one that reads it.
struct Analysed {
    TempDir dir;
    Settings settings;
    std::string path;
    Tag tag;
    explicit Analysed(const ByteVec& bytes)
        : path(dir.write("x.nodispatch", bytes)), tag(path, settings) {}
};

TEST(ChunkedSoundLayout, FromTheHeaders) {
    {
        Analysed a(wavFile(riffChunk("LIST", bytesOf("adtl")) + wavFmt() +
                           riffChunk("data", ByteVec(10, 0))));
        WavTag wav(a.path, a.tag);
        ASSERT_TRUE(wav.format());
        EXPECT_EQ(wav.format()->formatTag, 1);
        EXPECT_EQ(wav.format()->channels, 2);
        EXPECT_EQ(wav.format()->samplesPerSec, 44100u);
        EXPECT_EQ(wav.format()->blockAlign, 4);
        EXPECT_EQ(wav.format()->bitsPerSample, 16);
        EXPECT_EQ(wav.dataOffset(), 12u + 12 + 24 + 8);
        EXPECT_EQ(wav.dataChunkSize(), 10u);
    }
    {
        Analysed a(aiffFile(aiffComm() + aiffSsnd()));
        AiffTag aiff(a.path, a.tag);
        EXPECT_EQ(aiff.channelCount(), 2);
        EXPECT_EQ(aiff.sampleFrameCount(), 1u);
        EXPECT_EQ(aiff.sampleSize(), 16);
        EXPECT_EQ(aiff.sampleRate(), 44100u);
        EXPECT_EQ(aiff.soundDataOffset(), 12u + 26 + 8);
        EXPECT_EQ(aiff.soundDataSize(), 12u);
    }
    {
        Analysed a(dsfFile({}));
        DsfTag dsf(a.path, a.tag);
        EXPECT_EQ(dsf.channelCount(), 2u);
        EXPECT_EQ(dsf.bitsPerSample(), 1u);
        EXPECT_EQ(dsf.sampleCount(), 2822400u);
        EXPECT_EQ(dsf.blockSizePerChannel(), 4096u);
        EXPECT_EQ(dsf.sampleRate(), 2822400u);
        EXPECT_EQ(dsf.soundDataOffset(), 92u);
        EXPECT_EQ(dsf.soundDataSize(), 64u);
    }
    {
        Analysed a(cleanDff());
        DffTag dff(a.path, a.tag);
        EXPECT_EQ(dff.sampleRate(), 2822400u);
        EXPECT_EQ(dff.channelCount(), 2u);
        EXPECT_EQ(dff.compressionType(), fourCC("DSD "));
        ASSERT_TRUE(dff.soundChunk());
        EXPECT_EQ(dff.soundChunk()->offset(), 118u);
        EXPECT_EQ(dff.soundChunk()->size(), 16u);
    }
}

}  // namespace
}  // namespace vellicor
