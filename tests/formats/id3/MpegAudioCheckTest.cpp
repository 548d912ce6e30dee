// The deep check of MPEG audio streams (CheckAudio): built streams with one fault each,
// and files of real encoders that must pass without an Audio finding.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"
#include "formats/id3/ID3Builders.h"
#include "formats/id3/ID3Tag.h"
#include "support/FileCase.h"
#include "support/Shell.h"
#include "support/TempDir.h"
#include "support/ToolMadeAudio.h"

namespace vellicor::test {
namespace {

// A first frame whose Info header gives frame and byte counts.
ByteVec infoFrame(uint32_t frames, uint32_t bytes) {
    ByteVec out = mpegFrame();
    const ByteVec fields = bytesOf("Info") + beBytes(3, 4) + beBytes(frames, 4) + beBytes(bytes, 4);
    std::copy(fields.begin(), fields.end(), out.begin() + 36);
    return out;
}

ByteVec withBytes(ByteVec file, size_t at, const ByteVec& bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
    return file;
}

TEST(MpegAudioCheck, FaultsOfBuiltStreams) {
    const ByteVec six = mpegFrames(6);
    const ByteVec zeros(417, 0);
    const ApeTagLayout title{apeItem("Title", "x")};
    ByteVec otherRate = six;  // frame 3 at 48 kHz: its length no longer fits the stream
    otherRate[3 * 417 + 2] |= 0x04;
    const FileCase cases[] = {
        {"clean", six, {}},
        {"ID3v1 and APE tags after the audio", six + apeTag(title) + id3v1Tag(), {}},
        {"two ID3v1 tags", six + id3v1Tag() + id3v1Tag(), {}},
        // A tag that no longer ends the file is found by no analyser: its bytes are the
        // walk's to report.
        {"junk after an APE tag",
         six + apeTag(title) + ByteVec(50, 0x11),
         {"Audio@2502: 129 bytes after the last frame are no known tag"}},
        {"an APE tag cut short",
         cutTo(six + apeTag(title), 2502 + 60),
         {"Audio@2502: 60 bytes after the last frame are no known tag"}},
        {"an ID3v1 tag cut short",
         cutTo(six + id3v1Tag(), 2502 + 100),
         {"Audio@2502: 100 bytes after the last frame are no known tag"}},
        {"an ID3v2 tag appended", six + tag({3, 0, 0, textFrame(3, "TIT2", "x")}), {}},
        {"truncated",
         ByteVec(six.begin(), six.end() - 100),
         {"Audio@2085: Last frame truncated: 100 bytes missing"}},
        {"junk appended",
         six + ByteVec(50, 0x11),
         {"Audio@2502: 50 bytes after the last frame are no known tag"}},
        {"two headers zeroed: one finding with a count",
         withBytes(withBytes(six, 417, ByteVec(4, 0)), 4 * 417, ByteVec(4, 0)),
         {"Audio@417: Lost frame sync: 834 bytes skipped (2 times)"}},
        {"a zeroed run",
         withBytes(six, 1000, zeros),
         {"Audio@1251: Lost frame sync: 417 bytes skipped"}},
        {"a frame of another sample rate",
         otherRate,
         {"Audio@1251: Frame header differs from the stream's version, layer or sample rate",
          "Audio@1635: Lost frame sync: 33 bytes skipped"}},
        {"Info counts that agree", infoFrame(5, 6 * 417) + mpegFrames(5), {}},
        {"Info counts of a longer stream",
         infoFrame(9, 10 * 417) + mpegFrames(5),
         {"Audio@0: The stream holds 5 frames, its Info header says 9",
          "Audio@0: The stream holds 2502 bytes, its Info header says 4170"}},
        {"garbage before a first frame with an info header",
         ByteVec(300, 0x22) + infoFrame(5, 6 * 417) + mpegFrames(5),
         {"Audio@0: 300 bytes before the first frame are no audio"}},
    };
    for (const auto& c : cases) EXPECT_EQ(audioFindings(c.file), c.expected) << c.name;
}

// The check walks in windows: a fault past the first window is found at its offset.
TEST(MpegAudioCheck, FaultBeyondTheFirstWindow) {
    const int count = int(ID3Tag::kSearchWindow / 417) + 10;
    ByteVec file = mpegFrames(count);
    const size_t at = size_t(count - 4) * 417;
    file[at] = 0;
    EXPECT_EQ(audioFindings(file),
              Findings{finding("Audio", at, "Lost frame sync: 417 bytes skipped")});
}

// By default only the stream's end is checked: a lost stretch before the last frames is
// the full check's to find.
TEST(MpegAudioCheck, OffByDefault) {
    ByteVec lost = mpegFrames(5);
    lost[2 * 417] = 0;
    EXPECT_EQ(scanFindings(lost), Findings{});
    EXPECT_EQ(audioFindings(lost), Findings{"Audio@834: Lost frame sync: 417 bytes skipped"});
}

// Every encoder's stream passes; a flipped side-information bit of a protected frame is
// caught by its CRC.
TEST(MpegAudioCheck, RealEncoders) {
    if (!haveTool("lame") || !haveTool("ffmpeg")) GTEST_SKIP() << "lame or ffmpeg is missing";
    TempDir dir;
    const std::string raw = shellQuote(rawNoise(dir, 2, true));
    const std::string lame = "lame --quiet -r -s 44.1 --bitwidth 16 " + raw + " ";
    const std::string ffmpeg =
        "ffmpeg -nostdin -loglevel error -y -f s16le -ar 44100 -ac 2 -i " + raw + " ";
    const std::pair<const char*, std::string> files[] = {
        {"cbr.mp3", lame},
        {"vbr.mp3", lame + "-V 2"},
        {"abr.mp3", lame + "--abr 96"},
        {"crc.mp3", lame + "-p"},
        {"mono-crc-mpeg2.mp3", lame + "-p -m m --resample 16"},
        {"mpeg25.mp3", lame + "--resample 8 -b 16"},
        {"tagged.mp3", lame + "--add-id3v2 --tt Title --ta Artist"},
        {"ffmpeg.mp3", ffmpeg},
        {"ffmpeg-vbr.mp3", ffmpeg + "-q:a 4"},
        {"ffmpeg.mp2", ffmpeg + "-c:a mp2"},
    };
    for (const auto& [name, command] : files) {
        const std::string path = dir.path() + "/" + name;
        ASSERT_TRUE(runQuietly(command + " " + shellQuote(path))) << name;
        Tag tag(path, withAudioCheck());
        for (const auto& f : findingsOf(tag))
            EXPECT_EQ(f.rfind("Audio@", 0), std::string::npos) << name << ": " << f;
    }
    // Byte 8 of the second frame is side information, which the CRC covers.
    ByteVec crc = bytesOf(readFile(dir.path() + "/crc.mp3"));
    const size_t at = size_t(ID3Tag::frameLength(crc.data()));  // after the Info frame
    crc[at + 8] ^= 0x01;
    EXPECT_EQ(audioFindings(crc), Findings{finding("Audio", at, "Frame CRC mismatch")});
}

}  // namespace
}  // namespace vellicor::test
