// A seeded damaged corpus over every format the encoders here make: with CheckAudio, the
// scan must flag at least 95% of the damaged files whose damage a check without decoding
// can see. The kinds it cannot see are named below and only reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "analysis/Settings.h"
#include "analysis/Tag.h"
#include "scan/Dispatch.h"
#include "support/ByteWriters.h"
#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

enum class Damage { Cut50, Cut90, HeaderOnly, ZeroRun, BitFlips, Prepend, Append };
const std::pair<Damage, const char*> kDamages[] = {
    {Damage::Cut50, "cut at 50%"},        {Damage::Cut90, "cut at 90%"},
    {Damage::HeaderOnly, "header only"},  {Damage::ZeroRun, "zeroed run"},
    {Damage::BitFlips, "bit flips"},      {Damage::Prepend, "garbage prepended"},
    {Damage::Append, "garbage appended"},
};

// Damage that changes audio bytes in place, in formats whose audio carries no checksum:
// only decoding could tell. The CRC of a protected MPEG Layer III frame covers its header
// and side information only, not the main data. (A zeroed run still shows in MPEG audio
// when it takes a frame header; flips show in FLAC and Ogg through their CRCs.)
bool unseenByDesign(const std::string& format, Damage d) {
    const bool inPlace = d == Damage::ZeroRun || d == Damage::BitFlips;
    const bool noChecksum = format == "mp3" || format == "crc.mp3" || format == "id3v1.mp3" ||
                            format == "mp2" || format == "m4a" || format == "alac.m4a" ||
                            format == "wav" || format == "aiff";
    return inPlace && noChecksum;
}

ByteVec damaged(const ByteVec& clean, Damage d, std::mt19937& rng) {
    ByteVec b = clean;
    const size_t n = b.size();
    // Audio fills the file from a tenth to the end in every fixture here.
    auto inAudio = [&] { return n / 10 + rng() % (n - n / 10 - 16); };
    switch (d) {
        case Damage::Cut50:
        case Damage::Cut90:
            // Near the fraction, not at one fixed byte, so that cuts fall at many offsets.
            // A cut exactly between two frames of a stream that does not give its own
            // length (MPEG audio without an info header) leaves a shorter valid stream.
            b.resize((d == Damage::Cut50 ? n / 2 : n * 9 / 10) - rng() % 1024);
            break;
        case Damage::HeaderOnly:
            b.resize(std::min<size_t>(n, 4096 + rng() % 4096));
            break;
        case Damage::ZeroRun: {
            const size_t at = inAudio(), len = std::min<size_t>(n - at, 512 + rng() % 4096);
            std::fill_n(b.begin() + long(at), len, 0);
            break;
        }
        case Damage::BitFlips:
            for (int i = 1 + int(rng() % 8); i > 0; --i) b[inAudio()] ^= uint8_t(1u << (rng() % 8));
            break;
        case Damage::Prepend:
        case Damage::Append: {
            ByteVec junk(64 + rng() % 2048);
            for (auto& x : junk) x = uint8_t(rng());
            b.insert(d == Damage::Prepend ? b.begin() : b.end(), junk.begin(), junk.end());
            break;
        }
    }
    return b;
}

struct Tally {
    int files = 0, flaggedOff = 0, flaggedOn = 0;
};

TEST(AudioCheckCorpus, FlagsDamagedAudio) {
    for (const char* tool : {"lame", "ffmpeg", "flac", "sox", "oggenc", "opusenc", "wavpack"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    TempDir dir;
    const std::string wav = dir.path() + "/noise.wav";
    ASSERT_TRUE(runQuietly("sox -R -n -r 44100 -c 2 -b 16 " + shellQuote(wav) +
                           " synth 4 pinknoise vol 0.3"));
    const std::string in = shellQuote(wav);
    const std::string ffmpeg = "ffmpeg -nostdin -loglevel error -y -i " + in + " ";
    const std::pair<std::string, std::string> encoders[] = {
        {"mp3", "lame --quiet -V 4 " + in},
        {"crc.mp3", "lame --quiet -p " + in},
        // Tags that end the file: garbage appended after them, or a cut into them, leaves
        // bytes that are no tag.
        {"id3v1.mp3", "lame --quiet --id3v1-only --tt Title " + in},
        {"mp2", ffmpeg + "-c:a mp2"},
        {"m4a", ffmpeg + "-c:a aac -movflags +faststart"},
        {"alac.m4a", ffmpeg + "-c:a alac -movflags +faststart"},
        {"flac", "flac -s -5 -o"},
        {"wav", "sox " + in},
        {"aiff", "sox " + in},
        {"ogg", "oggenc -Q " + in + " -o"},
        {"opus", "opusenc --quiet " + in},
        {"wv", "wavpack -q -y " + in + " -o"},
        {"ape.wv", "wavpack -q -y -w Title=x " + in + " -o"},
    };
    std::map<std::string, Tally> seen, unseen;
    Tally seenTotal, unseenTotal;
    for (const auto& [format, command] : encoders) {
        const std::string path = dir.path() + "/clean." + format;
        if (format == "flac")
            ASSERT_TRUE(runQuietly(command + " " + shellQuote(path) + " " + in));
        else
            ASSERT_TRUE(runQuietly(command + " " + shellQuote(path))) << format;
        const std::string text = readFile(path);
        const ByteVec clean(text.begin(), text.end());
        const DispatchRow* row = dispatchRowFor(path);
        if (!row || !row->make) continue;  // a format not analysed in this build

        Settings off, on;
        on.CheckAudio = true;
        {
            Tag tag(path, on);
            ASSERT_EQ(tag.errorCount(), 0u) << format << ": " << (*tag.errors())[0].reason;
        }
        std::mt19937 rng(0x5EED + unsigned(format.size()));
        for (const auto& [kind, name] : kDamages) {
            for (int seed = 0; seed < 8; ++seed) {
                const std::string damagedPath = dir.write("d." + format, damaged(clean, kind, rng));
                Tag plain(damagedPath, off), checked(damagedPath, on);
                const bool byDesign = unseenByDesign(format, kind);
                for (Tally* t : {&(byDesign ? unseen : seen)[format + ", " + name],
                                 byDesign ? &unseenTotal : &seenTotal}) {
                    ++t->files;
                    t->flaggedOff += plain.errorCount() > 0;
                    t->flaggedOn += checked.errorCount() > 0;
                }
            }
        }
    }
    auto show = [](const char* title, const std::map<std::string, Tally>& rows) {
        std::printf("%s\n", title);
        for (const auto& [name, t] : rows)
            if (t.flaggedOn < t.files)
                std::printf("  %-32s %2d of %2d flagged (%d without the check)\n", name.c_str(),
                            t.flaggedOn, t.files, t.flaggedOff);
    };
    show("Damage the check can see, where it missed files:", seen);
    show("Damage only decoding could see (not held to the bar):", unseen);
    std::printf("Seeable: %d files, %d flagged without the check, %d with it\n", seenTotal.files,
                seenTotal.flaggedOff, seenTotal.flaggedOn);
    std::printf("In-place damage of unchecked audio: %d files, %d flagged with the check\n",
                unseenTotal.files, unseenTotal.flaggedOn);
    ASSERT_GT(seenTotal.files, 0);
    EXPECT_GE(seenTotal.flaggedOn * 100, seenTotal.files * 95);
}

}  // namespace
}  // namespace vellicor::test
