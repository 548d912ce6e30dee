// The reader as the other analysers use it: a tag inside a container at any offset, and
// the leading tag of a FLAC or Monkey's Audio file through the caller's handle.
#include <gtest/gtest.h>

#include "fields/FieldTable.h"
#include "formats/id3/ID3Base.h"
#include "formats/id3/ID3Builders.h"
#include "support/TempDir.h"

namespace vellicor::test {
namespace {

// Reads one tag at `offset` with the calling sequence of a chunk-based analyser.
class ChunkReader : public ID3Base {
  public:
    ChunkReader(const std::string& path, Tag& tag, uint64_t offset) : ID3Base(path, tag) {
        if (!setupFileForReading()) return;
        tag1 = std::make_unique<ID3TagHeader>(offset);
        const size_t before = record().errorCount();
        if (!readID3Header(*tag1)) {
            tag1.reset();
            refusedWithFinding = record().errorCount() > before;
        } else {
            tagEndOffset = walkEndOffset(*tag1);
            getFrames();
        }
        closeTheFile();
    }
    bool refusedWithFinding = false;
};

// A record for a file of an extension nobody dispatches: it holds only the extension
// finding, and the reader under test adds its own.
struct Scanned {
    TempDir dir;
    std::string path;
    Settings settings;
    std::unique_ptr<Tag> tag;
    explicit Scanned(const ByteVec& bytes)
        : path(dir.write("x.nodispatch", bytes)), tag(std::make_unique<Tag>(path, settings)) {}
};

TEST(ID3Base, TagInsideAContainerLogsAtFileOffsets) {
    const ByteVec body = textFrame(4, "TIT2", std::string("A\0", 2)) + bytesOf("ABCDE");
    const ByteVec file = ByteVec(100, 'c') + tag({4, 0, 0, body}) + ByteVec(50, 'c');
    Scanned s(file);
    const size_t before = s.tag->errorCount();
    ChunkReader reader(s.path, *s.tag, 100);
    Findings all = findingsOf(*s.tag);
    const Findings found(all.begin() + long(before), all.end());
    EXPECT_EQ(found, (Findings{"Framing@110: ID3 'TIT2' frame: text string contains redundant "
                               "trailing nil(s)",
                               "Framing@123: Frame overrun"}));
    ASSERT_NE(fieldItem(*s.tag, field::title), nullptr);
    EXPECT_EQ(fieldItem(*s.tag, field::title)->offset, 110u);
}

TEST(ID3Base, RefusedHeaderInsideAContainer) {
    const ByteVec file = ByteVec(20, 'c') + tag({3, 1, 0, textFrame(3, "TIT2", "x")});
    Scanned s(file);
    const size_t before = s.tag->errorCount();
    ChunkReader reader(s.path, *s.tag, 20);
    EXPECT_TRUE(reader.refusedWithFinding);
    EXPECT_EQ(findingsOf(*s.tag).back(), "Framing@20: Invalid ID3 version 2.3.1");
    EXPECT_EQ(s.tag->errorCount(), before + 1);
}

TEST(ID3Base, FlacEntryHandle) {
    const ByteVec leading = tag({3, 0, 0, textFrame(3, "TIT2", "Song")});
    const ByteVec file = leading + bytesOf("fLaC") + ByteVec(200, 0);
    Scanned s(file);
    auto handle = FileHandle::openForReading(s.path, nullptr);
    ASSERT_TRUE(handle);
    uint64_t base = 7, size = 7;
    {
        ID3Base reader(s.path, *s.tag);
        EXPECT_TRUE(reader.flacEntryHandle(*handle, file.size(), *s.tag, base, size));
    }
    EXPECT_EQ(base, leading.size());
    EXPECT_EQ(size, file.size() - leading.size());
    ASSERT_NE(fieldItem(*s.tag, field::title), nullptr);
    EXPECT_EQ(fieldItem(*s.tag, field::title)->value, "Song");
    // The handle stays the caller's and stays open.
    EXPECT_TRUE(handle->isOpen());
    EXPECT_TRUE(handle->readDataAtOffset(leading.size(), 4));

    // No tag: refused silently, the out-parameters untouched.
    const ByteVec plain = bytesOf("fLaC") + ByteVec(200, 0);
    Scanned p(plain);
    auto h2 = FileHandle::openForReading(p.path, nullptr);
    const size_t before = p.tag->errorCount();
    base = size = 7;
    ID3Base reader(p.path, *p.tag);
    EXPECT_FALSE(reader.flacEntryHandle(*h2, plain.size(), *p.tag, base, size));
    EXPECT_TRUE(reader.missingID3Header());
    EXPECT_EQ(base, 7u);
    EXPECT_EQ(p.tag->errorCount(), before);
}

}  // namespace
}  // namespace vellicor::test
