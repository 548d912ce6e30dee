// The remembered tag chains answer as following every chain afresh does: for files of
// chains that end in junk, that fill the file, that interleave, merge or hold other tags,
// asked at every position and at every few.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/AudioProblems.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using Bytes = std::vector<uint8_t>;

// An ID3v2 header whose tag takes `length` bytes in all.
Bytes id3(uint64_t length) {
    const uint64_t size = length - 10;
    return {'I',
            'D',
            '3',
            3,
            0,
            0,
            uint8_t(size >> 21 & 0x7F),
            uint8_t(size >> 14 & 0x7F),
            uint8_t(size >> 7 & 0x7F),
            uint8_t(size & 0x7F)};
}

void put(Bytes& f, uint64_t at, const Bytes& b) {
    if (f.size() < at + b.size()) f.resize(at + b.size(), 0x11);
    std::copy(b.begin(), b.end(), f.begin() + long(at));
}

Bytes v1Tag() {
    Bytes t(128, ' ');
    std::copy_n("TAG", 3, t.begin());
    return t;
}

TEST(TrailingTags, AnswersAsEveryChainFollowedAfresh) {
    struct Case {
        const char* name;
        Bytes file;
    };
    std::vector<Case> cases;
    // Tags of 40 bytes one after another, with junk after them or not.
    Bytes chain;
    for (uint64_t i = 0; i < 60; ++i) put(chain, i * 40, id3(40));
    chain.resize(60 * 40, 0x11);
    Bytes junk = chain;
    junk.push_back(0x11);
    cases.push_back({"chain to the end", chain});
    cases.push_back({"chain, then a junk byte", junk});
    // Two chains woven together (tags of 40 bytes at 0, 40... and at 20, 60...), one of
    // which reaches the end.
    Bytes woven;
    for (uint64_t i = 0; i < 60; ++i) {
        put(woven, i * 40, id3(40));
        put(woven, i * 40 + 20, id3(40));
    }
    woven.resize(60 * 40, 0x11);
    cases.push_back({"two chains", woven});
    // Chains that merge: tags of 30 bytes from every 10th byte, over a chain of 30.
    Bytes merging;
    for (uint64_t i = 0; i < 90; ++i) put(merging, i * 10, id3(30));
    merging.resize(920, 0x11);
    put(merging, 920, v1Tag());
    merging.push_back(0x11);
    cases.push_back({"merging chains", merging});
    // ID3v2, APE (header and footer), Lyrics3 and ID3v1 after junk.
    Bytes mixed(50, 0x11);
    put(mixed, 10, id3(40));
    Bytes ape(64, 0);
    std::copy_n("APETAGEX", 8, ape.begin());
    ape[12] = 32;    // the items and the footer after the header
    ape[23] = 0x20;  // the header flag
    std::copy_n("APETAGEX", 8, ape.begin() + 32);
    put(mixed, 50, ape);
    put(mixed, 114, v1Tag());
    cases.push_back({"ID3v2, APE, ID3v1", mixed});
    Bytes lyrics = junk;
    put(lyrics, 90, Bytes{'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N'});
    cases.push_back({"Lyrics3", lyrics});

    test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.write("tags.bin", c.file);
        auto file = FileHandle::openForReading(path, nullptr);
        ASSERT_TRUE(file) << c.name;
        const uint64_t n = c.file.size();
        for (uint64_t every : {1, 3, 7, 20}) {
            TrailingTags tags(*file, 0, n);
            for (uint64_t p = 0; p <= n; p += every) {
                RegionReader fresh(*file, 0, n, 1 << 16);
                ASSERT_EQ(tags.fill(p), tagsFill(fresh, p, n))
                    << c.name << ", every " << every << ", at " << p;
            }
        }
    }
}

}  // namespace
}  // namespace vellicor
