// The check of an Ogg stream's end (CheckAudioEnds), from the last page the analysis
// read: whole and cut Vorbis and Opus streams, by default and with the full check.
#include <gtest/gtest.h>

#include "FlacOggBuilders.h"

namespace vellicor::test {
namespace {

TEST(OggStreamEnd, WholeAndCutStreams) {
    const ByteVec comments = vorbisComment({"TITLE=x"});
    const ByteVec head = packetPage({opusHead()}, 0, 2) + packetPage({opusTags(comments)}, 1);
    // Audio pages of 400 bytes ending at the given granule positions, the last flagged.
    auto opus = [&](std::vector<uint64_t> granules) {
        ByteVec out = head;
        for (size_t i = 0; i < granules.size(); ++i)
            out = out + oggPage({uint8_t(i + 1 == granules.size() ? 4 : 0), 0x1234, uint32_t(2 + i),
                                 lacingFor(400), ByteVec(400, uint8_t(i)), granules[i]});
        return out;
    };
    const ByteVec whole = opus({960, 1920, 2880});
    const uint64_t lastPage = whole.size() - (27 + 2 + 400);
    const ByteVec vorbis = vorbisFile();
    const std::string cutOff = "The stream ends without an end-of-stream page (cut off)";
    struct Case {
        const char* name;
        ByteVec bytes;
        std::string fileName;
        Findings expected;  // for the default scan and the full check alike
    } cases[] = {
        {"Opus, whole", whole, "a.opus", {}},
        {"Vorbis, whole", vorbis, "a.ogg", {}},
        {"cut at the end of a page",
         cutTo(whole, lastPage),
         "a.opus",
         {finding("Audio", lastPage - 429, cutOff)}},
        {"cut inside a page header",
         cutTo(whole, lastPage + 20),
         "a.opus",
         {finding("Audio", lastPage - 429, cutOff)}},
        {"Vorbis cut at the end of a page",
         cutTo(vorbis, vorbis.size() - 27 - 1 - 100),
         "a.ogg",
         {finding("Audio", vorbis.size() - 27 - 1 - 100 - 27 - 1 - 47, cutOff)}},
        {"Opus ending below its pre-skip",
         opus({100, 200}),
         "a.opus",
         {finding("Audio", head.size() + 429,
                  "The last page's granule position 200 is below the stream's pre-skip of 312")}},
        {"Opus of headers alone",
         head,
         "a.opus",
         {finding("Audio", head.size() - 27 - 1 - comments.size() - 8, cutOff)}},
    };
    Settings full;
    full.CheckAudio = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Settings& settings : {Settings{}, full}) {
            EXPECT_EQ(audioFindings(c.bytes, settings, c.fileName), c.expected)
                << (settings.CheckAudio ? "full check" : "by default");
        }
    }
    // A page cut short is the analysis's finding, and stops the checks of the stream.
    EXPECT_EQ(scanFindings(cutTo(whole, whole.size() - 10), Settings{}, "a.opus"),
              Findings{finding("Fatal", lastPage, "Read error (packet data)")});
}

}  // namespace
}  // namespace vellicor::test
