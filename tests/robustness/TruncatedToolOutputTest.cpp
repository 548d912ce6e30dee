// Encoder output cut short, as an interrupted copy or download leaves it: the default scan
// flags every cut of every encoder's stream, and no whole stream gets an Audio finding.
#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/Tag.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/ToolMadeAudio.h"

namespace vellicor::test {
namespace {

namespace fs = std::filesystem;

struct Encoder {
    const char* tool;
    const char* name;
    std::string command;  // from noise.raw (16-bit stereo, 44.1 kHz) to `name`
    // An MPEG stream without a Xing, Info or VBRI header is whole at every frame: a cut
    // there is moved one byte on.
    bool wholeAtEveryFrame = false;
};

size_t audioFindings(const Tag& record) {
    size_t n = 0;
    if (const auto* errors = record.errors())
        for (const auto& e : *errors) n += e.logtype == kAudio;
    return n;
}

TEST(TruncatedToolOutput, CutsAreFlaggedByDefault) {
    TempDir dir;
    const std::string raw = shellQuote(rawNoise(dir, 2.0));
    const std::string pcm = "-f s16le -ar 44100 -ac 2 -i " + raw;
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y " + pcm + " ";
    const std::vector<Encoder> encoders = {
        {"flac", "a.flac",
         "flac -s --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
         "--sample-rate=44100 -o a.flac " +
             raw},
        {"lame", "a.mp3", "lame --quiet -r -s 44.1 --bitwidth 16 " + raw + " a.mp3"},
        {"lame", "cbr.mp3", "lame --quiet -r -s 44.1 --bitwidth 16 -b 128 -t " + raw + " cbr.mp3",
         true},
        {"ffmpeg", "a.mp2", ffmpeg + "-c:a mp2 a.mp2", true},
        {"wavpack", "a.wv", "wavpack -q --raw-pcm " + raw + " -o a.wv"},
        {"oggenc", "a.ogg", "oggenc -Q -r -o a.ogg " + raw},
        {"opusenc", "a.opus", "opusenc --quiet --raw " + raw + " a.opus"},
        {"ffmpeg", "a.m4a", ffmpeg + "-c:a aac a.m4a"},
    };
    Settings defaults;
    int ran = 0;
    for (const Encoder& e : encoders) {
        if (!haveTool(e.tool)) continue;
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(runQuietly("cd " + shellQuote(dir.path()) + " && " + e.command)) << e.command;
        const std::string path = dir.path() + "/" + e.name;
        {
            Tag whole(path, defaults);
            EXPECT_EQ(audioFindings(whole), 0u);
        }
        const std::vector<uint8_t> bytes = readBytes(path);
        // Cuts from 50% to 99.9% of the file, the last ones inside its last frame.
        for (const double share : {0.999, 0.99, 0.9, 0.75, 0.5}) {
            uint64_t at = uint64_t(double(bytes.size()) * share);
            if (e.wholeAtEveryFrame && bytes[at] == 0xFF && (bytes[at + 1] & 0xE0) == 0xE0) ++at;
            fs::resize_file(path, at);
            Tag cut(path, defaults);
            EXPECT_GT(cut.errorCount(), 0u) << share;
        }
        ++ran;
    }
    if (ran == 0) GTEST_SKIP() << "none of the encoders is installed";
}

}  // namespace
}  // namespace vellicor::test
