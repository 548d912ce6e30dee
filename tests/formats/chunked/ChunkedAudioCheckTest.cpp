// The deep check of WAV, AIFF, DSF and DSDIFF sound data (CheckAudio): built files with one fault
// each, and files of real encoders that must pass without an Audio finding.
#include <gtest/gtest.h>

#include "ChunkBuilder.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

using namespace chunked;
// Sample count and audio length are separate arguments so that they can disagree. The count is per
// channel at 1 bit a sample, and dsfFile states two channels in blocks of 4096 bytes: 32768
// samples fill one block per channel, 8192 bytes, while one sample more needs a second block in
// both, 16384 bytes.
ByteVec dsfOf(uint64_t samples, size_t audioBytes) {
    DsfLayout l;
    l.samples = samples;
    l.audio = ByteVec(audioBytes, 0x69);
    return dsfFile(l);
}

// Offsets in the findings count from the start of the file. WAV sound starts at 12 + 24 + 8 = 44,
// or 12 later behind a fact chunk; of 18 bytes 16 make whole frames, so the partial one is at 60.
// AIFF sound starts at 12 + 26 + 8 + 8 = 54, because SSND holds its offset and block size before
// the samples.
TEST(ChunkedAudioCheck, SoundData) {
    // wavFmt states 2 channels of 16 bits, 4 bytes a frame, so 16 bytes are 4 frames.
    const ByteVec fourFrames = riffChunk("data", ByteVec(16, 0));
    struct Case {
        const char* name;
        const char* file;
        ByteVec bytes;
        Findings expected;
    } cases[] = {
        {"WAV", "a.wav", wavFile(wavFmt() + riffChunk("fact", leBytes(4, 4)) + fourFrames), {}},
        {"WAV partial frame",
         "a.wav",
         wavFile(wavFmt() + riffChunk("data", ByteVec(18, 0))),
         {"Audio@60: The sound data ends in a partial sample frame of 2 bytes"}},
        {"WAV fact",
         "a.wav",
         wavFile(wavFmt() + riffChunk("fact", leBytes(5, 4)) + fourFrames),
         {"Audio@56: The sound data holds 4 sample frames, the fact chunk announces 5"}},
        {"WAV cut",
         "a.wav",
         wavFile(wavFmt() + riffChunk("data", ByteVec(16, 0), 100)),
         {"Audio@44: The sound data reaches past the end of the file: 84 bytes missing"}},
        // RF64: the fact chunk after a data chunk of ds64 size 16 (32-bit size all ones).
        {"RF64 fact after the data",
         "a.wav",
         wavFile(ds64(100, 16) + wavFmt() + riffChunk("data", ByteVec(16, 0), 0xFFFFFFFF) +
                     riffChunk("fact", leBytes(5, 4)),
                 0xFFFFFFFF, "RF64"),
         {"Audio@80: The sound data holds 4 sample frames, the fact chunk announces 5"}},
        {"AIFF", "a.aif", cleanAiff(), {}},
        {"AIFF frame count",
         "a.aif",
         aiffFile(aiffComm() + aiffChunk("SSND", ByteVec(16, 0))),
         {"Audio@54: The sound data holds 2 sample frames, the COMM chunk announces 1"}},
        {"AIFF partial frame",
         "a.aif",
         aiffFile(aiffComm() + aiffChunk("SSND", ByteVec(14, 0))),
         {"Audio@58: The sound data ends in a partial sample frame of 2 bytes"}},
        {"DSF", "a.dsf", dsfOf(4096 * 8, 8192), {}},
        {"DSF short",
         "a.dsf",
         dsfOf(4096 * 8 + 1, 8192),
         {"Audio@92: The sound data holds 8192 bytes, the sample count needs 16384"}},
    };
    for (const auto& c : cases) EXPECT_EQ(audioFindings(c.bytes, c.file), c.expected) << c.name;
}

TEST(ChunkedAudioCheck, RealEncoders) {
    if (!haveTool("sox") || !haveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is missing";
    TempDir dir;
    const std::string wav = dir.path() + "/n.wav";
    // Every conversion below reads this file, so a failure here ends the test.
    ASSERT_TRUE(
        runQuietly("sox -n -r 44100 -c 2 -b 16 " + shellQuote(wav) + " synth 1 pinknoise vol 0.3"));
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -i " + shellQuote(wav) + " ";
    // Each command stops short of its output path, which the loop appends; options after the input
    // therefore apply to the output. Without a codec option ffmpeg chooses one from the file
    // extension.
    const std::pair<const char*, std::string> files[] = {
        {"ff.wav", ffmpeg},
        {"ff24.wav", ffmpeg + "-c:a pcm_s24le"},
        {"float.wav", ffmpeg + "-c:a pcm_f32le"},
        {"rf64.wav", ffmpeg + "-rf64 always"},
        {"ima.wav", ffmpeg + "-c:a adpcm_ima_wav"},
        {"ff.aiff", ffmpeg},
        {"ff24.aif", ffmpeg + "-c:a pcm_s24be"},
        {"sox.wav", "sox " + shellQuote(wav)},
        {"sox24.aifc", "sox " + shellQuote(wav) + " -b 24"},
        {"soxulaw.aifc", "sox " + shellQuote(wav) + " -e u-law"},
        {"three.wav", "sox " + shellQuote(wav) + " -c 3"},
    };
    for (const auto& [name, command] : files) {
        const std::string path = dir.path() + "/" + name;
        ASSERT_TRUE(runQuietly(command + " " + shellQuote(path))) << name;
        Tag tag(path, withAudioCheck());
        // A finding of any group fails here, not only one of the Audio group.
        EXPECT_EQ(findingsOf(tag), Findings{}) << name;
    }
}

}  // namespace
}  // namespace vellicor::test
