// The Ogg analyser over built files: the page walk (marker, serial, sequence, CRC, cuts),
// the header packets across pages, the Vorbis and Opus rules, and the comment findings at
// the file offsets of the bytes they point at.
#include <gtest/gtest.h>

#include "FlacOggBuilders.h"
#include "formats/flac_ogg/OggTag.h"
#include "support/FileCase.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// The name defaults to .ogg even for Opus streams, since the identification packet tells the two
// apart.
Findings oggFindings(const ByteVec& bytes, const std::string& name = "a.ogg") {
    return scanFindings(bytes, Settings{}, name);
}

// Findings about a page carry the offset of that page's header. A CRC or sequence error lets the
// walk go on, while a bad marker or a cut body ends it. What follows the end-of-stream page is
// treated differently: garbage there is no finding, but another stream is.
TEST(OggTag, PageWalk) {
    const ByteVec clean = vorbisFile();
    // Size of the first page, 27 + 1 + 30 = 58, which is also the offset of the second.
    const uint64_t page1 = oggPage({2, 0x1234, 0, lacingFor(30), vorbisIdentification()}).size();
    ByteVec badBody = clean;
    // Lies in the second page's body, past its header and segment table. The page lengths stay as
    // they were, so the walk finds the next page and the checksum is the sole finding.
    badBody[page1 + 40] ^= 0x20;
    // The bad comment "=x" would be reported if comments were checked; the page fault at offset 0
    // is expected alone.
    const ByteVec seq1 = oggStream(
        {vorbisIdentification(), vorbisCommentPacket(vorbisComment({"=x"})), kVorbisSetup}, 0x1234,
        1);
    // Differs from the clean stream in its serial number, so its pages are recognised as foreign.
    const ByteVec second = vorbisFile({"TITLE=y"}, 0x9999);
    // Has the serial of the clean stream but starts numbering again, which is why a page fault
    // joins the finding for multiple streams.
    const ByteVec same = vorbisFile({"TITLE=y"});
    // The three cuts fall in the second page, so the identification is always complete before
    // them.
    const uint64_t cutPage = page1;
    // In the segment table row, 600 bytes need the lacing values 255, 255 and 90, and 29 bytes
    // keep two of these three. In the header row 20 bytes are too few for a page header, so the
    // walk ends without a page finding and the comment packet is reported as missing at 0.
    const FileCase cases[] = {
        {"clean", clean, {}},
        {"41 bytes", ByteVec(41, 'O'), {finding("Fatal", 0, "Invalid file size for FLAC file")}},
        {"first page numbered 1: comments unchecked",
         seq1,
         {finding("Container", 0, "Page fault")}},
        {"one corrupted body byte", badBody, {finding("Container", page1, "CRC error")}},
        {"wrong stored CRC, walk goes on",
         oggPage({2, 0x1234, 0, lacingFor(30), vorbisIdentification(), 0, true}) +
             slice(clean, page1, clean.size()),
         {finding("Container", 0, "CRC error")}},
        {"garbage after the last page", clean + bytesOf("garbage garbage garbage garbage"), {}},
        {"garbage before the last page",
         slice(clean, 0, page1) + bytesOf("garbage garbage garbage garbage") +
             slice(clean, page1, clean.size()),
         {finding("Fatal", page1, "Invalid page marker")}},
        {"10 trailing bytes", clean + ByteVec(10, 'O'), {}},
        {"chained streams",
         clean + second,
         {finding("Fatal", clean.size(), "Ogg files with multiple streams not supported"),
          finding("Fatal", clean.size(), "Ogg files with multiple streams not supported")}},
        // The same stream twice: once for the stream that follows, whatever its length.
        {"same serial twice",
         clean + same + same,
         {finding("Fatal", clean.size(), "Ogg files with multiple streams not supported"),
          finding("Container", clean.size(), "Page fault"),
          finding("Fatal", 2 * clean.size(), "Ogg files with multiple streams not supported"),
          finding("Container", 2 * clean.size(), "Page fault")}},
        {"another serial mid-stream",
         slice(clean, 0, page1) +
             packetPage({vorbisCommentPacket(vorbisComment({}))}, 1, 0, false, 7),
         {finding("Fatal", page1, "Ogg files with multiple streams not supported")}},
        {"cut in a body",
         slice(clean, 0, cutPage + 40),
         {finding("Fatal", cutPage, "Read error (packet data)")}},
        {"cut in a segment table",
         slice(clean, 0, cutPage) + slice(packetPage({ByteVec(600, 1)}, 1), 0, 29),
         {finding("Fatal", cutPage, "Error reading page segment list")}},
        {"cut in a header",
         slice(clean, 0, cutPage + 20),
         {finding("Fatal", 0, "Missing or incomplete Ogg comment packet")}},
    };
    for (const auto& c : cases) EXPECT_EQ(oggFindings(c.file), c.expected) << c.name;
}

// Problems of the identification packet are reported at offset 0 and those of the comment packet
// at the page where it begins. Vorbis and Opus differ on alignment: Vorbis comments may share a
// page with the identification or the setup packet, whereas OpusHead must be alone on its page and
// OpusTags must end its own.
TEST(OggTag, HeaderPackets) {
    const ByteVec id = vorbisIdentification();
    const ByteVec comments = vorbisCommentPacket(vorbisComment({"TITLE=x"}));
    // Flag 2 marks the first page of a stream and 4 the last; a stream with a single page carries
    // both, as 6.
    const uint64_t page1 = packetPage({id}, 0, 2).size();
    const uint64_t page1Opus = packetPage({opusHead()}, 0, 2).size();
    // Must be longer than 255 bytes, so that its first 255 can fill a segment at the end of one
    // page and the rest follow on the next.
    const ByteVec opusPadded = opusTags(vorbisComment({"PAD=" + std::string(300 - 34, 'p')}));
    ByteVec noFraming = id;
    // The framing flag is the last of the packet's 30 bytes, so the packet keeps its full length
    // and fails on the flag alone.
    noFraming[29] = 0;
    // The start of a FLAC stream mapped into Ogg: a signature byte, "FLAC", version 1.0, a count
    // of header packets and then the native marker. It is refused at identification, so the bad
    // comment in the packet after it is not reported.
    const ByteVec oggFlac = ByteVec{0x7F} + bytesOf("FLAC") + ByteVec{1, 0, 0, 1} +
                            bytesOf("fLaC") + flacBlock(0, streamInfo());
    // A comment packet needs at least 11 bytes, the 7-byte signature and the vendor length. With
    // exactly 11 and an empty vendor string it passes the size check and fails at the count, at
    // offset 58 + 28 + 7 + 4 = 97, the end of the packet.
    const FileCase cases[] = {
        {"FLAC in Ogg",
         oggStream({oggFlac, vorbisCommentPacket(vorbisComment({"=x"}))}),
         {finding("Fatal", 0, "Missing or unsupported Ogg identification packet")}},
        {"7-byte identification",
         oggStream({slice(id, 0, 7), comments}),
         {finding("Fatal", 0, "Insufficient data for Ogg identification packet")}},
        {"29-byte Vorbis identification",
         oggStream({slice(id, 0, 29), comments}),
         {finding("Fatal", 0, "Insufficient data for Ogg identification packet")}},
        {"18-byte OpusHead",
         oggStream({slice(opusHead(), 0, 18), comments}),
         {finding("Fatal", 0, "Insufficient data for Ogg identification packet")}},
        {"framing flag 0",
         oggStream({noFraming, comments}),
         {finding("Fatal", 0, "Frame bit missing in Vorbis identification packet")}},
        {"no identification page", ByteVec(60, 'x'), {finding("Fatal", 0, "Invalid page marker")}},
        {"identification never ends",
         packetPage({ByteVec(255, 1)}, 0, 0, true),
         {finding("Fatal", 0,
                  "Missing or incomplete Ogg identification packet or non handled stream type")}},
        {"no comment packet",
         packetPage({id}, 0, 6),
         {finding("Fatal", 0, "Missing or incomplete Ogg comment packet")}},
        // A lacing value of 255 closing the last page: the packet never completes.
        {"comment packet runs off the end",
         packetPage({id}, 0, 2) + packetPage({ByteVec(255, 3)}, 1, 4, true),
         {finding("Fatal", 0, "Missing or incomplete Ogg comment packet")}},
        {"10-byte comment packet",
         oggStream({id, slice(comments, 0, 10)}),
         {finding("Fatal", page1, "Insufficient data for comment block")}},
        {"11-byte comment packet",
         oggStream({id, ByteVec{3} + bytesOf("vorbis") + ByteVec(4, 0)}),
         {finding("Framing", page1 + 28 + 7 + 4, "Missing count of FLAC Comments")}},
        {"Opus comment signature after Vorbis",
         oggStream({id, opusTags(vorbisComment({}))}),
         {finding("Fatal", page1, "Missing Ogg comment block")}},
        {"identification and comments on one page",
         packetPage({id, comments}, 0, 2) + packetPage({kVorbisSetup}, 1, 4),
         {}},
        {"Opus", oggStream({opusHead(), opusTags(vorbisComment({"TITLE=x"})), kOggAudio}), {}},
        {"OpusHead with the start of OpusTags",
         packetPage({opusHead(), slice(opusPadded, 0, 255)}, 0, 2, true) +
             packetPage({slice(opusPadded, 255, opusPadded.size())}, 1, 4),
         {finding("Fatal", 0, "Invalid Opus identification packet alignment")}},
        {"OpusTags not ending its page",
         packetPage({opusHead()}, 0, 2) + packetPage({opusPadded, ByteVec(3, 0)}, 1, 4),
         {finding("Fatal", page1Opus, "Invalid Opus tag packet alignment")}},
    };
    // Opus rows run under the .ogg name too, which shows that the packet's content and not the
    // extension selects the rules.
    for (const auto& c : cases) EXPECT_EQ(oggFindings(c.file), c.expected) << c.name;
}

// Comment findings carry the file offset of the byte they point at, through the pages
// that hold the comment packet, also when it spans several of them.
TEST(OggTag, CommentOffsets) {
    // Shared by the Vorbis blocks below; each block builds its own file, and the text looked up in
    // it must occur there first at the comment that is meant.
    const ByteVec id = vorbisIdentification();
    {
        // Two bad comments in one packet, to show that the first does not end the parsing.
        const ByteVec file = vorbisFile({"TITLE=x", "=bad", "N\xC3\xA4me=x"});
        EXPECT_EQ(oggFindings(file),
                  (Findings{finding("Tag", offsetOf(file, "=bad"), "Missing = in FLAC Comment"),
                            finding("Tag", offsetOf(file, "N\xC3\xA4me"),
                                    "FLAC Comment name contains invalid characters")}));
    }
    {
        // Counted 2, holds 1: the overflow is at the end of the packet, before the next page.
        const ByteVec packet = vorbisCommentPacket(vorbisComment({"A=b"}, "v", 2));
        // The packet's last byte, the framing flag after the comments, is left off so that the
        // packet ends right behind "A=b".
        const ByteVec file =
            oggStream({id, ByteVec(packet.begin(), packet.end() - 1), kVorbisSetup});
        // Three bytes past the start of "A=b" is the packet's end in the file; the next byte
        // already belongs to the following page's header.
        EXPECT_EQ(oggFindings(file), Findings{finding("Framing", offsetOf(file, "A=b") + 3,
                                                      "FLAC Comment overflows")});
    }
    {
        // Vorbis: the comment packet starts on the identification page, runs over a whole
        // page and ends on a third; the bad comment lies on the third.
        const ByteVec packet =
            vorbisCommentPacket(vorbisComment({"PAD=" + std::string(480, 'p'), "TITLE=\x07"}));
        // The signature, vendor, count and first comment take 7 + 10 + 4 + 4 + 484 = 509 bytes, so
        // the second comment's length field covers bytes 509 to 512. The cut at 510 splits that
        // field between the second and third page, and the text begins at 513 on the third.
        const ByteVec file = packetPage({id, slice(packet, 0, 255)}, 0, 2, true) +
                             packetPage({slice(packet, 255, 510)}, 1, 0, true) +
                             packetPage({slice(packet, 510, packet.size()), kVorbisSetup}, 2, 4);
        EXPECT_EQ(oggFindings(file),
                  Findings{finding("Tag", offsetOf(file, "TITLE="),
                                   "FLAC value for Comment 'TITLE' contains control characters")});
    }
    {
        // Opus: OpusTags over two pages, ending with the last segment of the second.
        const ByteVec tags = opusTags(vorbisComment({"PAD=" + std::string(490, 'p'), "=x"}));
        // The tags hold 526 bytes: 255 on the first page and 271 on the second, laced as 255 and
        // 16, the short segment ending the packet. The audio gets a page of its own because
        // OpusTags must end its page.
        const ByteVec file = packetPage({opusHead()}, 0, 2) +
                             packetPage({slice(tags, 0, 255)}, 1, 0, true) +
                             packetPage({slice(tags, 255, tags.size())}, 2, 0) +
                             oggPage({4, 0x1234, 3, lacingFor(kOggAudio.size()), kOggAudio, 48000});
        EXPECT_EQ(oggFindings(file, "a.opus"),
                  Findings{finding("Tag", offsetOf(file, "=x"), "Missing = in FLAC Comment")});
    }
    {
        // A comment packet over 16 MiB, too long to be kept as its pages pass, is read back
        // from them: the same offsets.
        const ByteVec packet =
            vorbisCommentPacket(vorbisComment({"PAD=" + std::string(17 << 20, 'p'), "=x"}));
        ByteVec file = packetPage({id}, 0, 2);
        // The most a page can hold: 255 segments of 255 bytes. No segment is shorter, so the
        // packet carries on to the next page.
        const size_t perPage = 255 * 255;
        uint32_t sequence = 1;
        size_t at = 0;
        // Appends in place, since joining with the plus operator would copy the growing file of 17
        // MiB for each of its more than 270 pages.
        auto append = [&](const ByteVec& page) {
            file.insert(file.end(), page.begin(), page.end());
        };
        // Runs while a full page is left, so the remainder is below 65025 bytes and fits the page
        // that ends the packet.
        for (; packet.size() - at >= perPage; at += perPage)
            append(packetPage({slice(packet, at, at + perPage)}, sequence++, 0, true));
        append(packetPage({slice(packet, at, packet.size())}, sequence++));
        // The sequence number must go on from the comment pages, or a page fault would join the
        // expected finding.
        append(packetPage({kVorbisSetup}, sequence, 4));
        // The offset lies behind some 274 page headers with their segment tables, so a mapping
        // that missed even one of them would be off.
        EXPECT_EQ(oggFindings(file),
                  Findings{finding("Tag", offsetOf(file, "=x"), "Missing = in FLAC Comment")});
    }
}

// Where the pages after the header packets begin is kept for a later look at the audio;
// a page without segments inside the comment packet neither ends nor breaks it.
TEST(OggTag, PagesAfterHeaders) {
    // Holds 520 bytes, which the pages below split into 255 and 265 with the empty page between
    // them.
    const ByteVec packet = vorbisCommentPacket(vorbisComment({"PAD=" + std::string(490, 'p')}));
    // Ends with the page that completes the comment packet; for this analyser the header packets
    // stop there.
    const ByteVec headers = packetPage({vorbisIdentification()}, 0, 2) +
                            packetPage({slice(packet, 0, 255)}, 1, 0, true) + packetPage({}, 2, 0) +
                            packetPage({slice(packet, 255, packet.size())}, 3);
    // The setup packet's page is the first one after the headers, so its offset is the expected
    // result.
    const ByteVec file = headers + packetPage({kVorbisSetup}, 4) + packetPage({kOggAudio}, 5, 4);
    TempDir dir;
    Settings settings;
    const std::string path = dir.write("x.nodispatch", file);
    Tag record(path, settings);
    // Taken after the record is built and before the analyser runs, so that what the record itself
    // may have counted is left out of the comparison.
    const size_t before = record.errorCount();
    // The page walk happens in the constructor, and both values checked below are ready once it
    // returns.
    OggTag analyser(path, record);
    EXPECT_EQ(record.errorCount(), before);
    EXPECT_EQ(analyser.firstPageAfterHeaders(), headers.size());
    // Pages 0 to 5, the one without segments included.
    EXPECT_EQ(analyser.pageCount(), 6u);
}

}  // namespace
}  // namespace vellicor::test
