// One atom (box) of an MPEG-4 family file. An atom knows where it lies in the file and
// reads its own children on demand, checking every child header against its container and
// against the file. The walk reads headers only, never atom contents.
//
// The same class decodes the metadata item list ("ilst"), its items and their "data"
// atoms (AtomItems.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/FileHandle.h"
#include "base/ByteOrder.h"

namespace vellicor {

class Tag;

namespace atom {
constexpr uint32_t kRoot = fourCC("root");
constexpr uint32_t kFtyp = fourCC("ftyp");
constexpr uint32_t kMoof = fourCC("moof");
constexpr uint32_t kMoov = fourCC("moov");
constexpr uint32_t kUdta = fourCC("udta");
constexpr uint32_t kMeta = fourCC("meta");
constexpr uint32_t kIlst = fourCC("ilst");
constexpr uint32_t kMdat = fourCC("mdat");
constexpr uint32_t kTrak = fourCC("trak");
constexpr uint32_t kMdia = fourCC("mdia");
constexpr uint32_t kHdlr = fourCC("hdlr");
constexpr uint32_t kMinf = fourCC("minf");
constexpr uint32_t kStbl = fourCC("stbl");
constexpr uint32_t kStco = fourCC("stco");
constexpr uint32_t kCo64 = fourCC("co64");
constexpr uint32_t kStsc = fourCC("stsc");
constexpr uint32_t kStsz = fourCC("stsz");
constexpr uint32_t kStsd = fourCC("stsd");
constexpr uint32_t kMdhd = fourCC("mdhd");
constexpr uint32_t kMp4a = fourCC("mp4a");
constexpr uint32_t kDrms = fourCC("drms");
constexpr uint32_t kSinf = fourCC("sinf");
constexpr uint32_t kPinf = fourCC("pinf");
constexpr uint32_t kSchi = fourCC("schi");
constexpr uint32_t kName = fourCC("name");
constexpr uint32_t kMean = fourCC("mean");
constexpr uint32_t kEsds = fourCC("esds");
constexpr uint32_t kAlac = fourCC("alac");
constexpr uint32_t kData = fourCC("data");
constexpr uint32_t kRtng = fourCC("rtng");
constexpr uint32_t kCovr = fourCC("covr");
constexpr uint32_t kFreeForm = fourCC("----");
constexpr uint32_t kIden = fourCC("IDEN");
constexpr uint32_t kSoun = fourCC("soun");
constexpr uint32_t kVide = fourCC("vide");
}  // namespace atom

class Atom {
  public:
    // The virtual root's offset: -8, so that its content (after an 8-byte header) begins
    // at offset 0 of the file.
    static constexpr uint64_t kRootOffset = uint64_t(0) - 8;

    Atom(Tag& tag, FileHandle& fileHandle, uint64_t type, uint64_t offset, uint64_t size,
         bool is64);
    Atom(const Atom&) = delete;
    Atom& operator=(const Atom&) = delete;

    // --- The tree ---

    // Walks the content once and fills the child list. True when the walk completed or the
    // list already existed; false when this (first) walk stopped at an error.
    bool getChildren();
    // The first child of that type, or null (also when the walk fails).
    Atom* findChild(uint64_t type);
    // Walks the content again, silently, handing each child of `type` that the first walk
    // accepted over as an atom of its own, until `visit` answers false; `visit` may keep
    // the atom. For children met once in order (the tracks of "moov"): a million of them
    // then cost no memory each.
    void forEachChildOfType(uint64_t type,
                            const std::function<bool(std::unique_ptr<Atom>&)>& visit);
    // True when the first top-level atom is "ftyp"; otherwise reports why (lookForID3).
    bool verifyRoot();
    // Reports a misnamed MP3 file (a file starting with "ID3"), else `reason`.
    void lookForID3(const std::string& reason);

    static uint32_t get4Bytes(const uint8_t* p);
    static uint64_t get8Bytes(const uint8_t* p);
    // `length` bytes at offset() + ofs, or none when they cannot all be read.
    std::optional<Bytes> extractData(uint64_t length, uint64_t ofs);

    // A Container finding at this atom's offset; "%@" places are filled with this atom's
    // printable type (and the child's).
    void logContainerError(const std::string& format);
    void logContainerError(const std::string& format, uint64_t childType);

    uint64_t offset() const { return offset_; }
    uint64_t size() const { return size_; }
    uint64_t type() const { return type_; }
    bool is64() const { return is64_; }
    // The header length: 8, or 16 with a 64-bit size.
    uint64_t contentOffset() const { return contentOffset_; }
    Tag& tag() const { return *tag_; }
    FileHandle& fileHandle() const { return *fileHandle_; }
    // The children as the first walk built them; null before any walk. In the containers
    // the analyser walks ("moov", "trak", "stbl"...), only the first child and the first
    // of each type looked up there are kept, and most items keep two (Atom.cpp,
    // keptChildren).
    const std::vector<std::unique_ptr<Atom>>* children() const {
        return children_ ? &*children_ : nullptr;
    }
    bool fatalPosted() const { return fatalPosted_; }
    int64_t access() const { return access_; }

    void setOffset(uint64_t offset) { offset_ = offset; }
    void setSize(uint64_t size) { size_ = size; }
    void setType(uint64_t type) { type_ = type; }
    void setFileHandle(FileHandle& handle) { fileHandle_ = &handle; }
    void setTag(Tag& tag) { tag_ = &tag; }
    void setIs64(bool flag) {
        is64_ = flag;
        contentOffset_ = flag ? 16 : 8;
    }

    // --- The metadata item list (on "ilst") ---

    // Checks the list's walk, then decodes its items one at a time.
    void getKnownTags();
    // The handler kind of the item code (0 when unknown); stores the row's tag index in access.
    int getHandlerForAtom(uint64_t itemType);
    // True when the item code has a handler that reads the item (not unknown, not "free").
    static bool isDecodedItem(uint64_t itemType);

    // --- One item ---
    void getText(int64_t tagIndex);
    void extractBool();
    void getPair();
    void getNumericGenre() { getValProto(); }
    void getNumber() { getValProto(); }
    void getAdvisoryRating() { getValProto(); }
    void getValProto32() { getValProto(); }
    void getNumber32(int64_t) { getValProto32(); }
    void getValProto();
    void getCC(int64_t) { getCC32(); }
    void getCC32();
    void processStik();
    void getArtwork();
    void getRDNS();
    void processUnhandled(uint64_t) {}

    // On a "data" child: its content (type indicator, locale, value) when it holds at least
    // `minimum` bytes; none after reporting why.
    std::optional<Bytes> getDataContents(uint64_t minimum);

    // On the purchaser "name" atom of a protected file: records the identification string.
    void getIdentification();

  private:
    // One child header as a walk accepted it.
    struct ChildHeader {
        uint64_t type = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        bool is64 = false;
    };
    enum class WalkStep {
        kChild,     // one more child, in `child`
        kEnd,       // the content is used up
        kStopped,   // a header that does not fit its container, or trailing bytes
        kReadError  // a header that could not be read
    };
    // Where the walk of the content begins.
    uint64_t firstChildOffset() const;
    // One step of the walk of the content from `p`, which moves past the child it gives.
    // With `report`, a step that stops the walk or corrects a child says why, as findings;
    // without it, the same steps are taken silently.
    WalkStep nextChild(uint64_t& p, bool report, ChildHeader& child);
    // Walks the content once with findings, keeping nothing: the number of children
    // accepted, and how the walk ended in `end` (a read error also sets fatalPosted).
    size_t checkChildren(WalkStep& end);
    // Walks the first `count` children again, silently, handing each over as an atom of
    // its own, dropped after `visit`, until `visit` answers false. For containers whose
    // children are read once in order: a million of them then cost no memory each.
    void forEachChild(size_t count, const std::function<bool(Atom&)>& visit);
    // Decodes one item of this list by its handler.
    void decodeItem(Atom& item);

    bool isRoot() const { return type_ == atom::kRoot; }
    bool readHeader(uint64_t at, uint8_t* out, size_t length);
    // Walks the item, applies the one-child rule and reads the first child's data
    // content; none after reporting why (or silently when the walk failed).
    std::optional<Bytes> itemData(uint64_t minimum, const char* childRuleText,
                                  bool allowMany = false);

    Tag* tag_;
    uint64_t type_ = 0;
    uint64_t offset_ = 0;
    uint64_t size_ = 0;
    uint64_t contentOffset_ = 8;
    std::optional<std::vector<std::unique_ptr<Atom>>> children_;
    FileHandle* fileHandle_;
    int64_t access_ = 0;
    // Together, so that an atom (a file can hold millions) has no padding between fields.
    bool is64_ = false;
    bool fatalPosted_ = false;
};

}  // namespace vellicor
