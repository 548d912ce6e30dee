/*
 * Checks how the MP4 atom walk reads sizes, reports bad ones and chooses which children to keep,
 * on files built in memory. The first test and the last two analyse a whole file and look at what
 * it reports. The three in between use a harness that puts a root atom over the file, so that the
 * test itself calls getChildren(), parent before child. Expected offsets are worked out from the
 * builders: ftyp() takes 28 bytes, a plain atom header 8 and a 64-bit one 16.
 */
#include <gtest/gtest.h>

#include "Mp4TestSupport.h"
#include "base/ByteOrder.h"
#include "formats/mp4/Atom.h"

namespace vellicor::test::mp4 {
namespace {

// The structural findings of the tree walk, seen through whole files.
TEST(AtomTree, WalkFindings) {
    const ByteVec clean = m4a(aacTrack());
    // Four bytes are too few for an atom header. Moov reports such a rest, while udta in the next
    // file takes it without a finding.
    const ByteVec moovWithTrailing4 = m4a(cat({aacTrack(), zeros(4)}));
    const ByteVec udtaWithTrailing4 =
        m4a(cat({aacTrack(), box("udta", cat({box("free", {}), zeros(4)}))}));
    // box() writes a size of 0 when asked, since only a negative override means the real size. At
    // the end of the top level 0 is accepted, but inside moov, as in the next file, it is too
    // small.
    const ByteVec topSize0 = cat({ftyp(), box("moov", aacTrack()), box("mdat", zeros(20), 0)});
    const ByteVec innerSize0 = m4a(cat({aacTrack(), box("free", {}, 0)}));
    const ByteVec topTooSmall = cat({ftyp(), box("moov", aacTrack()), box("free", zeros(4), 4)});
    // The atom really has 28 bytes, so its declared 1028 ends 1000 bytes past the end of the file.
    const ByteVec mdatLong = cat({ftyp(), box("moov", aacTrack()), box("mdat", zeros(20), 1028)});
    const ByteVec freeLong = cat({m4a(aacTrack()), box("free", zeros(20), 1028)});
    const ByteVec trak = aacTrack();
    // Drops the old 8-byte header and lets box() write a new one whose size is 100 too large. Moov
    // keeps its true size, so the track ends 100 bytes beyond it and does not count as a track,
    // hence the second finding expected below.
    const ByteVec trakLong =
        m4a(box("trak", ByteVec(trak.begin() + 8, trak.end()), int64_t(trak.size() + 100)));
    // A size of 1 announces a 64-bit size and so a 16-byte header, but moov has only 12 bytes
    // left. The expected finding takes the 1 literally: its next offset is one byte after the
    // atom's start.
    const ByteVec size64Short = m4a(cat({aacTrack(), beBytes(1, 4), bytesOf("free"), zeros(4)}));
    const ByteVec strayBytes = cat({m4a(aacTrack()), bytesOf("abc")});
    // Eight zeros are a complete header with size 0 and type 0, so they pass as a last atom,
    // unlike the three bytes above.
    const ByteVec strayZeros = cat({m4a(aacTrack()), zeros(8)});
    const ByteVec firstFree = cat({box("free", zeros(4)), m4a(aacTrack())});
    // An MP3 file: "ID3", version 3, flags, a synchsafe size; the first 4 bytes read as
    // a size far beyond the file.
    const ByteVec mp3 =
        cat({bytesOf("ID3"), ByteVec{3, 0, 0}, beBytes(0x00000201, 4), ByteVec(300, 0xFF)});

    // This is 28, the length of ftyp(). It is also used for other files in the table, which holds
    // only while they too start with ftyp() and then moov.
    const uint64_t moovAt = offsetOf(clean, "moov");
    const uint64_t trakSize = trak.size() + 100;

    struct Case {
        const char* name;
        const ByteVec& bytes;
        // All findings as one text, so their order counts too; empty means that none is expected.
        std::string expected;
    } cases[] = {
        {"clean", clean, ""},
        {"4 bytes left in moov", moovWithTrailing4,
         finding("Container", moovAt, "'moov' Atom overflows container")},
        {"4 bytes left in udta", udtaWithTrailing4, ""},
        {"last top-level size 0 runs to the end", topSize0, ""},
        {"size 0 below the top level", innerSize0,
         // the track before the bad atom is still checked
         finding("Container", offsetOf(innerSize0, "free"), "Atom too small")},
        {"top-level size below the header", topTooSmall,
         finding("Container", offsetOf(topTooSmall, "free"), "Atom too small")},
        {"mdat cut to the end of the file", mdatLong,
         finding("Container", offsetOf(mdatLong, "mdat"),
                 "'mdat' overflows file size (truncated)")},
        {"free cut to the end of the file", freeLong,
         finding("Container", offsetOf(freeLong, "free"),
                 "'free' overflows file size (truncated)")},
        {"trak runs past moov", trakLong,
         lines({finding("Container", moovAt,
                        "'moov-trak' atom overflows. size=" + std::to_string(trakSize) +
                            ", next offset=" + std::to_string(moovAt + 8 + trakSize) +
                            ", container end=" + std::to_string(moovAt + 8 + trak.size())),
                finding("Fatal", 0, "The file does not have an audio or video track")})},
        {"64-bit marker with 12 bytes left", size64Short,
         finding("Container", moovAt,
                 "'moov-free' atom overflows. size=1, next offset=" +
                     std::to_string(offsetOf(size64Short, "free") + 1) +
                     ", container end=" + std::to_string(offsetOf(size64Short, "mdat")))},
        {"stray bytes after the last atom", strayBytes,
         finding("Container", strayBytes.size() - 3, "'root' Atom overflows container")},
        {"stray zero bytes form a size-0 atom", strayZeros, ""},
        {"first atom free", firstFree, finding("Rename(mp3)", 0, "Missing ftyp atom")},
        {"MP3 named m4a", mp3,
         lines(
             {finding("Container", 0, "'{0x00}{0x00}{0x00}{0x00}' overflows file size (truncated)"),
              finding("Rename(mp3)", 0,
                      "The file starts with an ID3 marker. More than likely the file is an mp3 "
                      "file.  Try changing the filename extension to .mp3")})},
    };
    for (const auto& c : cases) {
        auto a = analyse(c.bytes);
        EXPECT_EQ(a.findings(), c.expected) << c.name;
    }
}

// Walks tree.bin without analysing it: the tag is opened on a separate one-byte record, whose own
// finding is skipped. The order of the members matters, as they are built from top to bottom: the
// directory must exist before the files in it, and the root goes first on destruction, before the
// handle and tag it was given.
struct Harness {
    Harness(const ByteVec& bytes)
        : path(dir.write("tree.bin", bytes)), tag(dir.write("record.none", "x"), settings) {
        uint64_t size = 0;
        handle = tag.setupFile(path, size);
        // The extra 8 bytes stand for a header that the root has no bytes for in the file.
        root =
            std::make_unique<Atom>(tag, *handle, atom::kRoot, Atom::kRootOffset, size + 8, false);
    }
    std::string findings() const { return describe(tag, 1); }  // after the record's own

    test::TempDir dir;
    Settings settings;
    std::string path;
    Tag tag;
    std::optional<FileHandle> handle;
    std::unique_ptr<Atom> root;
};

TEST(AtomTree, SecondWalkAnswersTrueWithTheChildrenBeforeTheError) {
    Harness h(cat({ftyp(), box("moov", cat({box("free", {}), box("skip", {}, 2)})), mdat()}));
    ASSERT_TRUE(h.root->getChildren());
    Atom* moov = h.root->findChild(atom::kMoov);
    ASSERT_TRUE(moov);
    // The order of these two calls is the point: the first meets the bad atom and fails, the
    // second answers from what was kept.
    EXPECT_FALSE(moov->getChildren());
    EXPECT_TRUE(moov->getChildren());
    ASSERT_EQ(moov->children()->size(), 1u);
    EXPECT_EQ(moov->children()->front()->type(), fourCC("free"));
    EXPECT_TRUE(moov->findChild(fourCC("free")));
    // Moov starts at 28, its header and the free atom take 8 bytes each, so the bad atom is at 44.
    // It is reported once, although getChildren() ran twice.
    EXPECT_EQ(h.findings(), finding("Container", 28 + 16, "Atom too small"));
}

TEST(AtomTree, SixtyFourBitHeaders) {
    const ByteVec inner = cat({box64("free", zeros(3)), box("udta", {})});
    Harness h(cat({ftyp(), box64("moov", inner), box64("mdat", zeros(5), 0)}));
    ASSERT_TRUE(h.root->getChildren());
    ASSERT_EQ(h.root->children()->size(), 3u);
    Atom* moov = h.root->findChild(atom::kMoov);
    EXPECT_TRUE(moov->is64());
    // Counted from the atom's own start, unlike offset(), which counts from the start of the file.
    EXPECT_EQ(moov->contentOffset(), 16u);
    EXPECT_EQ(moov->size(), 16u + inner.size());
    ASSERT_TRUE(moov->getChildren());
    ASSERT_EQ(moov->children()->size(), 2u);
    EXPECT_EQ((*moov->children())[0]->offset(), 28u + 16);
    EXPECT_EQ((*moov->children())[0]->size(), 19u);
    // The free atom has a 16-byte header and 3 bytes of payload, so udta follows at 28 + 16 + 19 =
    // 63.
    EXPECT_EQ((*moov->children())[1]->offset(), 28u + 16 + 19);
    // A 64-bit size of 0 at the top level also runs to the end of the file.
    EXPECT_EQ(h.root->children()->back()->size(), 21u);
    EXPECT_EQ(h.findings(), "");
}

// The analyser's containers keep only the children a lookup can reach: the first one and
// the first of each type looked up there.
TEST(AtomTree, UnreachableChildrenAreNotKept) {
    const ByteVec moov =
        box("moov", cat({box("free", {}), box("skip", {}), box("trak", {}), box("wide", {}),
                         box("udta", {}), box("udta", {}), box("trak", {})}));
    // The repeated mdat, moov and moof show that only the first of a type stays, while free, skip
    // and uuid are dropped altogether.
    Harness h(cat({ftyp(), box("free", {}), moov, box("skip", {}), mdat(), box("uuid", {}), mdat(),
                   box("moov", {}), box("moof", {}), box("moof", {})}));
    ASSERT_TRUE(h.root->getChildren());
    auto types = [](const Atom* a) {
        std::string out;
        for (const auto& c : *a->children()) out += Tag::allocIDString(c->type()) + " ";
        return out;
    };
    EXPECT_EQ(types(h.root.get()), "ftyp moov mdat moof ");
    Atom* kept = h.root->findChild(atom::kMoov);
    ASSERT_TRUE(kept && kept->getChildren());
    // The free atom stays only because it comes first; skip and wide are dropped.
    EXPECT_EQ(types(kept), "free udta ");  // the tracks are walked again, one at a time
    // The top-level free atom moves moov to 36 and its content to 44. Four 8-byte atoms come
    // before the first udta, which is therefore at 76; the one at 84 is dropped.
    EXPECT_EQ((*kept->children())[1]->offset(), 28u + 8 + 8 + 8 + 8 + 8 + 8);
    std::string tracks;
    kept->forEachChildOfType(atom::kTrak, [&](std::unique_ptr<Atom>& track) {
        tracks += std::to_string(track->offset()) + " ";
        return true;
    });
    // Both tracks are visited in file order, though neither is in the kept list.
    EXPECT_EQ(tracks, "60 92 ");
    EXPECT_EQ(h.findings(), "");
}

TEST(AtomTree, RatingItemLengthCorrection) {
    // A rating item declared 26 bytes whose data child declares 17: taken as 25 bytes.
    const ByteVec rtng = box("rtng", data(21, ByteVec{0}), 26);
    const ByteVec items = cat({rtng, textItem("\xA9nam", "T")});
    const ByteVec file = m4aWithItems(items);
    auto a = analyse(file);
    const uint64_t at = offsetOf(file, "rtng");
    EXPECT_EQ(a.findings(), finding("Container", at, "'rtng' atom has invalid length"));
    // The text can be read only if the walk resumes exactly at the item after the rating.
    EXPECT_EQ(test::mp4::fieldValue(*a.tag, 0), "T");
}

TEST(AtomTree, HostileSizesNeverReadOutsideOrLoop) {
    // Sizes around the 8- and 16-byte headers, the 32-bit limit, the sign bit and the 64-bit wrap.
    // For an atom at 28, a size of UINT64_MAX - 7 would wrap the next offset to 20, before the
    // atom itself, and a walk without a check could go round for ever.
    const uint64_t big[] = {0,
                            1,
                            7,
                            8,
                            15,
                            16,
                            17,
                            0xFFFFFFFFull,
                            1ull << 32,
                            UINT64_MAX,
                            UINT64_MAX - 7,
                            UINT64_MAX - 8,
                            UINT64_MAX - 15,
                            1ull << 63};
    for (uint64_t s : big) {
        for (const char* where : {"top", "moov", "ilst", "stsd"}) {
            // The atom really takes 24 bytes. With a declared size of 16 or 17 the next header
            // would be read from its zero padding.
            const ByteVec bad = cat({beBytes(1, 4), bytesOf("free"), beBytes(s, 8), zeros(8)});
            ByteVec file;
            if (std::string(where) == "top")
                file = cat({ftyp(), bad, box("moov", aacTrack()), mdat()});
            else if (std::string(where) == "moov")
                file = m4a(cat({bad, aacTrack()}));
            else if (std::string(where) == "ilst")
                file = m4aWithItems(cat({bad, textItem("\xA9nam", "x")}));
            else
                file = m4a(
                    track("soun", cat({stsd(cat({bad, sampleEntry("mp4a", esds())})), stco()})));
            auto a = analyse(file);
            // Findings differ with size and place, so only their number is bounded; that analyse()
            // returns at all is the other half of the test.
            EXPECT_TRUE(a.tag->errors() == nullptr || a.tag->errorCount() < 6) << s << " " << where;
        }
    }
}

}  // namespace
}  // namespace vellicor::test::mp4
