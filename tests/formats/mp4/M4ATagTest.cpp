/*
 * Checks the analysis of whole M4A files: required atoms, the tracks and their sound description,
 * embedded purchaser names, very large media data and the validation of recorded fields. Files are
 * assembled from nested atom builders, mostly with one part left out or altered, and the complete
 * findings text is compared. Several tests plant a second fault that must stay unreported, which
 * shows that a stage was skipped. The large-file test writes a sparse file and measures the bytes
 * read by the process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Mp4TestSupport.h"
#include "formats/mp4/M4ATag.h"
#include "support/SparseFile.h"

namespace vellicor::test::mp4 {
namespace {
using test::bytesReadSoFar;

constexpr const char* kNoTrack = "The file does not have an audio or video track";
constexpr const char* kStco = "File is missing trak-mdia-stbl-(stco|co64) atom";

// Content of an 'stbl' that satisfies the chunk-offset rule, leaving the sample entry as the part
// under test.
ByteVec soundStbl(const ByteVec& entry) {
    return cat({stsd(entry), stco()});
}

// Findings about the file as a whole are placed at offset 0, those about a track's inner atoms at
// that track's 'mdia'. A track without any 'mdia' has no such place and falls back to 0.
TEST(M4ATag, LayoutAndTrackFindings) {
    // A faulty item that would add a Container finding if the list were read. Its absence from the
    // 'moof' case shows that the items were skipped.
    const ByteVec badItem = udtaWithItems(box("trkn", data(21, zeros(8))));
    const ByteVec moof =
        cat({ftyp(), box("moov", cat({aacTrack(), badItem})), box("moof", {}), mdat()});
    const ByteVec moofNoMdat = cat({ftyp(), box("moov", aacTrack()), box("moof", {})});
    const ByteVec noMoov = cat({ftyp(), mdat()});
    const ByteVec nothing = cat({ftyp(), box("free", {})});
    const ByteVec noMdat = cat({ftyp(), box("moov", aacTrack()), box("free", {})});
    const ByteVec noMdia = m4a(box("trak", box("tkhd", zeros(4))));
    const ByteVec noHdlr = m4a(box("trak", box("mdia", mdhd())));
    // The empty 'hdlr' is the last atom of the file, so reading the handler type runs into the end
    // of the file instead of into a following atom.
    const ByteVec hdlrAtEnd =
        cat({ftyp(), mdat(), box("moov", box("trak", box("mdia", box("hdlr", {}))))});
    const ByteVec noMinf = m4a(box("trak", box("mdia", cat({mdhd(), hdlr("soun")}))));
    const ByteVec noStbl = m4a(
        box("trak", box("mdia", cat({mdhd(), hdlr("soun"), box("minf", box("smhd", zeros(8)))}))));
    const ByteVec soundNoStco = m4a(track("soun", stsd(sampleEntry("mp4a", esds()))));
    const ByteVec videoNoStco = m4a(track("vide", {}));
    const ByteVec textOnly = m4a(track("text", {}));
    // The first track is complete, so the finding has to come from the second: the search for a
    // usable track does not end the structure checks.
    const ByteVec secondSoundNoStco =
        m4a(cat({aacTrack(), track("soun", stsd(sampleEntry("mp4a", esds())))}));
    const ByteVec videoOnly = m4a(track("vide", stco()));
    // The text track has no chunk offsets either, yet no finding is expected, as that rule applies
    // to sound and video tracks.
    const ByteVec textAndSound = m4a(cat({track("text", {}), aacTrack()}));

    // Finds the nth 'mdia', counted from 0. Each further search starts 8 bytes past the last hit,
    // behind its header, because starting at the hit itself would find it again.
    auto mdiaOf = [](const ByteVec& b, size_t nth = 0) {
        uint64_t at = 0;
        for (size_t i = 0; i <= nth; ++i) at = offsetOf(b, "mdia", i ? size_t(at) + 8 : 0);
        return at;
    };
    struct Case {
        const char* name;
        const ByteVec& bytes;
        std::string expected;
    } cases[] = {
        {"moof: items and tracks are not read", moof,
         finding("Fatal", 0, "File contains at least one unsupported moof atom.")},
        {"moof and no mdat", moofNoMdat,
         lines({finding("Fatal", 0, "File contains at least one unsupported moof atom."),
                finding("Container", 0, "file is missing mdat atom. (No audio)")})},
        {"no moov", noMoov, finding("Fatal", 0, "file is missing moov atom")},
        {"no moov, no mdat", nothing,
         lines({finding("Fatal", 0, "file is missing moov atom"),
                finding("Container", 0, "file is missing mdat atom. (No audio)")})},
        {"no mdat", noMdat, finding("Container", 0, "file is missing mdat atom. (No audio)")},
        {"trak without mdia", noMdia, finding("Fatal", 0, "Missing trak-mdia atom")},
        {"mdia without hdlr", noHdlr,
         finding("Fatal", mdiaOf(noHdlr), "Missing trak-mdia-hdlr atom")},
        {"handler type unreadable", hdlrAtEnd,
         finding("Fatal", mdiaOf(hdlrAtEnd), "Invalid format or read error")},
        {"mdia without minf", noMinf,
         finding("Fatal", mdiaOf(noMinf), "File is missing trak-mdia-minf atom")},
        {"minf without stbl", noStbl,
         finding("Fatal", mdiaOf(noStbl), "File is missing trak-mdia-stbl atom")},
        {"sound track without stco", soundNoStco, finding("Fatal", mdiaOf(soundNoStco), kStco)},
        {"video track without stco", videoNoStco, finding("Fatal", mdiaOf(videoNoStco), kStco)},
        {"only a text track", textOnly, finding("Fatal", 0, kNoTrack)},
        {"second sound track without stco", secondSoundNoStco,
         finding("Fatal", mdiaOf(secondSoundNoStco, 1), kStco)},
        {"video only", videoOnly, ""},
        {"text track then sound track", textAndSound, ""},
    };
    for (const auto& c : cases) {
        auto a = analyse(c.bytes);
        EXPECT_EQ(a.findings(), c.expected) << c.name;
    }
}

// A sound track that fails this check gives one Fatal finding at offset 0, whatever the cause. A
// missing 'esds' passes, while one with a wrong tag after the descriptor length fails, at either
// length form tried. The length may take one to four bytes, so the tag's position moves with it.
TEST(M4ATag, AudioCheck) {
    const ByteVec alacEntry = sampleEntry("alac", box("alac", zeros(24)));
    // The sample description is the last thing in the file: fewer than 70 bytes follow
    // its first entry's format.
    const ByteVec shortAtEnd =
        cat({ftyp(), mdat(), box("moov", track("soun", cat({stco(), stsd(alacEntry)})))});
    // Complete except for the media header, so that nothing else can explain the failure.
    const ByteVec noMdhd = m4a(
        box("trak",
            box("mdia", cat({hdlr("soun"),
                             box("minf", box("stbl", soundStbl(sampleEntry("mp4a", esds()))))}))));
    struct Case {
        const char* name;
        ByteVec bytes;
        bool passes;
    } cases[] = {
        {"one-byte descriptor length", m4a(aacTrack(esds(1))), true},
        {"two-byte descriptor length", m4a(aacTrack(esds(2))), true},
        {"three-byte descriptor length", m4a(aacTrack(esds(3))), true},
        {"four-byte descriptor length", m4a(aacTrack(esds(4))), true},
        {"four-byte length, tag 5 after it", m4a(aacTrack(esds(4, 5))), false},
        {"one-byte length, tag 5 after it", m4a(aacTrack(esds(1, 5))), false},
        {"no esds in the entry", m4a(aacTrack(box("btrt", zeros(12)))), true},
        {"alac entry", m4a(track("soun", soundStbl(alacEntry))), true},
        {"short description at the end of the file", shortAtEnd, true},
        {"no media header", noMdhd, false},
        {"no sample description", m4a(track("soun", stco())), false},
    };
    for (const auto& c : cases) {
        auto a = analyse(c.bytes);
        EXPECT_EQ(a.findings(), c.passes ? "" : finding("Fatal", 0, "No audio track located"))
            << c.name;
    }
}

TEST(M4ATag, SmallFiles) {
    // Files of up to 11 bytes are refused outright, with no further findings about missing atoms.
    for (size_t n : {0, 1, 10, 11}) {
        auto a = analyse(ByteVec(n, 0));
        EXPECT_EQ(a.findings(), finding("Fatal", 0, "Insufficient data to represent audio format"))
            << n;
    }
    // At 8 + 4 = 12 bytes the file is long enough to be walked, and the missing atoms are reported
    // instead.
    auto a = analyse(box("ftyp", zeros(4)));
    EXPECT_EQ(a.findings(),
              lines({finding("Fatal", 0, "file is missing moov atom"),
                     finding("Container", 0, "file is missing mdat atom. (No audio)")}));
}

// The name lies in pinf-schi-name inside the sample entry. Its text runs up to the first zero
// byte, and the privacy finding is tied to the `LogPriv` setting.
TEST(M4ATag, PurchaserIdentification) {
    auto file = [](const ByteVec& nameContent) {
        const ByteVec protection = box("pinf", box("schi", box("name", nameContent)));
        return m4a(aacTrack(cat({esds(), protection})));
    };
    Settings priv;
    priv.LogPriv = true;
    // The bytes after the zero must not become part of the name.
    const ByteVec named = file(cat({bytesOf("Jane Doe"), ByteVec{0}, bytesOf("xx")}));
    auto a = analyse(named, priv);
    EXPECT_EQ(fieldValue(*a.tag, 64), "Jane Doe");
    ASSERT_EQ(itemsFor(*a.tag, 64).size(), 1u);
    // The recorded offset is that of the text, behind the atom's 8-byte header.
    EXPECT_EQ(itemsFor(*a.tag, 64)[0].offset, offsetOf(named, "name") + 8);
    EXPECT_EQ(a.findings(), finding("Privacy", 0, "Identification information is embedded"));

    // Not UTF-8: read as ISO 8859-1.
    auto latin = analyse(file(cat({bytesOf("Ren"), ByteVec{0xE9, 0}})));
    // E9 followed by a zero byte is not valid UTF-8; as ISO 8859-1 it is U+00E9, which becomes C3
    // A9.
    EXPECT_EQ(fieldValue(*latin.tag, 64), "Ren\xC3\xA9");

    // Without a terminator, with an empty text before it, or with no content, nothing is recorded.
    // The setting is on, so the missing privacy finding follows from the missing name.
    for (const ByteVec& content :
         {bytesOf("no terminator"), cat({ByteVec{0}, bytesOf("x")}), ByteVec{}}) {
        auto none = analyse(file(content), priv);
        EXPECT_FALSE(fieldValue(*none.tag, 64));
        EXPECT_EQ(none.findings(), "");
    }
}

TEST(M4ATag, FourGigabyteMediaDataIsNotRead) {
    // A count of 0 means that the process's read counter is unavailable, and the measurement below
    // would be meaningless.
    if (bytesReadSoFar() == 0) GTEST_SKIP() << "no /proc/self/io";
    test::TempDir dir;
    const std::string path = dir.path() + "/big.m4a";
    // ftyp, a 64-bit mdat of 4 GiB + 16 bytes (a hole in a sparse file), then moov.
    const uint64_t mdatSize = (uint64_t(1) << 32) + 16;
    // The size does not fit in 32 bits, so the size field holds 1 and the real size follows the
    // type as 8 bytes. It includes this 16-byte header, which leaves exactly 4 GiB of content.
    const ByteVec head = cat({ftyp(), beBytes(1, 4), bytesOf("mdat"), beBytes(mdatSize, 8)});
    const ByteVec moov = box("moov", cat({aacTrack(), udtaWithItems(textItem("\xA9nam", "Big"))}));
    const uint64_t moovAt = ftyp().size() + mdatSize;
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    // Extending the file to the start of 'moov' creates the hole without writing the media data.
    if (::ftruncate(fd, off_t(moovAt)) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse files here";
    }
    ASSERT_EQ(::pwrite(fd, moov.data(), moov.size(), off_t(moovAt)), ssize_t(moov.size()));
    ::close(fd);

    // The counter covers the whole process, so only the difference around the analysis says
    // anything about it.
    const uint64_t before = bytesReadSoFar();
    auto a = analyseFile(path);
    const uint64_t read = bytesReadSoFar() - before;
    EXPECT_EQ(a.findings(), "");
    // The title lies beyond the 4 GiB, so reading it proves that the analysis got there and did
    // not keep its count low by giving up early.
    EXPECT_EQ(fieldValue(*a.tag, 0), "Big");
    // A few read-ahead windows at most, nothing like the 4 GiB between them.
    EXPECT_LT(read, 256u * 1024) << "bytes read: " << read;
}

// Fields are validated as MP4 fields, and only when the structure gave no finding.
TEST(M4ATag, FieldValidation) {
    // The two titles give one finding, placed at the first of them and carrying the count.
    const ByteVec items = cat({textItem("\xA9nam", "One"), textItem("\xA9nam", "Two")});
    const ByteVec file = m4aWithItems(items);
    auto repeated = analyse(file);
    EXPECT_EQ(repeated.findings(),
              finding("Tag", offsetOf(file, "\xA9nam"), "'\xC2\xA9nam' (Title) found 2 times"));

    Settings mulAtoms;
    mulAtoms.MPEG4_MulAtoms = true;
    EXPECT_EQ(analyse(file, mulAtoms).findings(), "");

    // The same repeated titles, now in a file without 'mdat': the structural finding stands alone
    // and the repetition goes unreported.
    auto noMdat = analyse(cat({ftyp(), box("moov", cat({aacTrack(), udtaWithItems(items)}))}));
    EXPECT_EQ(noMdat.findings(), finding("Container", 0, "file is missing mdat atom. (No audio)"));
}

// The protection chains of the first sound track are walked so that their structure is
// checked; a second sound track's are not.
TEST(M4ATag, ProtectionChainsAreWalked) {
    // The 'key ' atom states a size of 2, below its 8-byte header. The fault can be noticed only
    // by a walk that goes down through 'sinf' into 'schi'.
    const ByteVec badSchi =
        box("sinf", box("schi", cat({box("user", beBytes(1, 4)), box("key ", {}, 2)})));
    const ByteVec drms =
        track("soun", cat({stsd(sampleEntry("drms", cat({esds(), badSchi}))), stco()}));
    const ByteVec first = m4a(drms);
    EXPECT_EQ(analyse(first).findings(),
              finding("Container", offsetOf(first, "key "), "Atom too small"));
    // The same faulty track in second place gives no finding, although its chunk offsets are still
    // required.
    const ByteVec second = m4a(cat({aacTrack(), drms}));
    EXPECT_EQ(analyse(second).findings(), "");

    // The other chain, through 'pinf' in an 'mp4a' entry: 'name' states 4 bytes and is reported in
    // the same way.
    const ByteVec pinf = box("pinf", box("schi", box("name", {}, 4)));
    const ByteVec viaMp4a = m4a(aacTrack(cat({esds(), pinf})));
    EXPECT_EQ(analyse(viaMp4a).findings(),
              finding("Container", offsetOf(viaMp4a, "name"), "Atom too small"));
}

}  // namespace
}  // namespace vellicor::test::mp4
