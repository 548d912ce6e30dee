#include "formats/mp4/Atom.h"

#include <algorithm>
#include <array>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"
#include "formats/mp4/FormatText.h"

namespace vellicor {

namespace {

// Bytes between a container's header and its first child: the fixed fields of an audio
// sample entry, the version and flags of "meta", and those plus the entry count of "stsd".
uint64_t extraSkip(uint64_t type) {
    switch (type) {
        case atom::kMp4a:
        case atom::kDrms:
            return 28;
        case atom::kMeta:
            return 4;
        case atom::kStsd:
            return 8;
        default:
            return 0;
    }
}

// Which children of this type a walk keeps. The walk checks every child header, but in
// the containers below a child is only ever reached as the first child (the first
// top-level atom must be "ftyp") or as the first of its type, so other children are not
// kept: a file of millions of tiny "free" or "mdat" atoms then costs no memory per atom.
// The tracks of "moov", the item list, the artwork and the free-form items read their
// children one at a time from a second walk and keep none. An item whose handler looks only at its
// first child and at whether it has exactly one keeps two; every other container keeps all. A new
// lookup of a child type in one of these containers must be added here.
enum class Keep { kNone, kFirstOfType, kEvery };

Keep keptChildren(uint64_t container, uint64_t child, size_t keptSoFar) {
    using namespace atom;
    auto firstOf = [&](std::initializer_list<uint64_t> types) {
        return std::find(types.begin(), types.end(), child) != types.end() ? Keep::kFirstOfType
                                                                           : Keep::kNone;
    };
    switch (container) {
        case kRoot:
            return firstOf({kMoof, kMoov, kMdat});
        case kMoov:
            return firstOf({kUdta});  // the tracks: M4ATag.cpp, forEachChildOfType
        case kUdta:
            return firstOf({kMeta});
        case kMeta:
            return firstOf({kIlst});
        case kIlst:
        case kCovr:
        case kFreeForm:
            return Keep::kNone;  // read child by child (AtomItems.cpp, forEachChild)
        case kTrak:
            return firstOf({kMdia});
        case kMdia:
            return firstOf({kHdlr, kMinf, kMdhd});
        case kMinf:
            return firstOf({kStbl});
        case kStbl:
            return firstOf({kStco, kCo64, kStsd, kStsc, kStsz});
        case kStsd:
            return firstOf({kDrms, kMp4a});
        case kDrms:
            return firstOf({kSinf});
        case kSinf:
        case kPinf:
            return firstOf({kSchi});
        case kMp4a:
            return firstOf({kPinf});
        case kSchi:
            return firstOf({kName});
        default:
            return !Atom::isDecodedItem(container) || keptSoFar < 2 ? Keep::kEvery : Keep::kNone;
    }
}

}  // namespace

Atom::Atom(Tag& tag, FileHandle& fileHandle, uint64_t type, uint64_t offset, uint64_t size,
           bool is64)
    : tag_(&tag), type_(type), offset_(offset), size_(size), fileHandle_(&fileHandle) {
    setIs64(is64);
}

uint32_t Atom::get4Bytes(const uint8_t* p) {
    return be32(p);
}
uint64_t Atom::get8Bytes(const uint8_t* p) {
    return be64(p);
}

std::optional<Bytes> Atom::extractData(uint64_t length, uint64_t ofs) {
    // The root's offset is -8 by design; everywhere else a sum past 2^64 is past the file.
    const uint64_t at = isRoot() ? offset_ + ofs : addSat(offset_, ofs);
    return fileHandle_->readDataAtOffset(at, length);
}

void Atom::logContainerError(const std::string& format) {
    tag_->logError(kContainer, offset_, formatPlaces(format, {tag_->allocStringFromTag(type_)}));
}

void Atom::logContainerError(const std::string& format, uint64_t childType) {
    tag_->logError(kContainer, offset_,
                   formatPlaces(format, {tag_->allocStringFromTag(type_),
                                         tag_->allocStringFromTag(childType)}));
}

bool Atom::readHeader(uint64_t at, uint8_t* out, size_t length) {
    return fileHandle_->readInto(at, std::span<uint8_t>(out, length));
}

uint64_t Atom::firstChildOffset() const {
    // Unsigned arithmetic: for the root, offset -8 plus its 8-byte header wraps to 0.
    return offset_ + contentOffset_ + extraSkip(type_);
}

Atom::WalkStep Atom::nextChild(uint64_t& p, bool report, ChildHeader& child) {
    // Offset plus size is the file size for the root; every other atom lies inside its
    // container.
    const uint64_t end = offset_ + size_;
    if (p == end) return WalkStep::kEnd;

    // A finding the container makes about itself; the root has no file offset of its own,
    // so its findings show where the walk stopped.
    auto containerFinding = [&](const std::string& format, std::optional<uint64_t> childType) {
        if (!report) return;
        const uint64_t shown = isRoot() ? p : offset_;
        std::vector<std::string> args{tag_->allocStringFromTag(type_)};
        if (childType) args.push_back(tag_->allocStringFromTag(*childType));
        tag_->logError(kContainer, shown, formatPlaces(format, args));
    };
    auto overflow = [&](uint64_t size, uint64_t next, uint64_t type) {
        containerFinding("'%@-%@' atom overflows. size=" + std::to_string(size) + ", next offset=" +
                             std::to_string(next) + ", container end=" + std::to_string(end),
                         type);
    };
    auto readError = [&] {
        if (report) tag_->logError(kFile, p, "Read error");
        return WalkStep::kReadError;
    };

    if (!fitsIn(p, 8, end)) {
        if (type_ == atom::kUdta && p <= end && end - p == 4) return WalkStep::kEnd;
        containerFinding("'%@' Atom overflows container", std::nullopt);
        return WalkStep::kStopped;
    }
    std::array<uint8_t, 16> header{};
    if (!readHeader(p, header.data(), 8)) return readError();
    uint64_t s = be32(header.data());
    const uint64_t t = be32(header.data() + 4);
    uint64_t h = 8;
    bool child64 = false;
    if (s == 1) {
        if (!fitsIn(p, 16, end)) {
            overflow(1, addSat(p, 1), t);
            return WalkStep::kStopped;
        }
        if (!readHeader(p, header.data(), 16)) return readError();
        s = be64(header.data() + 8);
        h = 16;
        child64 = true;
    }
    if (s == 0 && isRoot()) s = tag_->fileSize() - p;
    if (s < h) {
        if (report) tag_->logError(kContainer, p, "Atom too small");
        return WalkStep::kStopped;
    }
    bool cut = false;
    if (!fitsIn(p, s, end)) {
        if (!isRoot()) {
            overflow(s, addSat(p, s), t);
            return WalkStep::kStopped;
        }
        cut = true;
        s = end - p;
    }
    if (t == atom::kRtng && s == 26) {
        std::array<uint8_t, 4> first{};
        if (readHeader(p + 8, first.data(), 4) && be32(first.data()) == 17) {
            if (report) tag_->logError(kContainer, p, "'rtng' atom has invalid length");
            s = 25;
        }
    }
    child = ChildHeader{t, p, s, child64};
    if (cut && report)  // the child's own finding, at its offset
        tag_->logError(
            kContainer, p,
            formatPlaces("'%@' overflows file size (truncated)", {tag_->allocStringFromTag(t)}));
    p += s;
    return WalkStep::kChild;
}

bool Atom::getChildren() {
    if (children_) return true;
    children_.emplace();  // grown as children are kept: most atoms keep none or one
    // The types kept as the first of their type: a handful at most.
    std::vector<uint64_t> firstsKept;
    uint64_t p = firstChildOffset();
    for (;;) {
        ChildHeader c;
        switch (nextChild(p, true, c)) {
            case WalkStep::kChild: {
                const Keep kind = keptChildren(type_, c.type, children_->size());
                bool keep = kind == Keep::kEvery || children_->empty();
                if (kind == Keep::kFirstOfType &&
                    std::find(firstsKept.begin(), firstsKept.end(), c.type) == firstsKept.end()) {
                    firstsKept.push_back(c.type);
                    keep = true;
                }
                if (keep)
                    children_->push_back(std::make_unique<Atom>(*tag_, *fileHandle_, c.type,
                                                                c.offset, c.size, c.is64));
                break;
            }
            case WalkStep::kEnd:
                return true;
            case WalkStep::kStopped:
                return false;
            case WalkStep::kReadError:
                fatalPosted_ = true;
                return false;
        }
    }
}

void Atom::forEachChildOfType(uint64_t type,
                              const std::function<bool(std::unique_ptr<Atom>&)>& visit) {
    uint64_t p = firstChildOffset();
    ChildHeader c;
    while (nextChild(p, false, c) == WalkStep::kChild) {
        if (c.type != type) continue;
        auto child = std::make_unique<Atom>(*tag_, *fileHandle_, c.type, c.offset, c.size, c.is64);
        if (!visit(child)) return;
    }
}

Atom* Atom::findChild(uint64_t type) {
    if (!getChildren() || !children_) return nullptr;
    for (const auto& child : *children_)
        if (child->type_ == type) return child.get();
    return nullptr;
}

bool Atom::verifyRoot() {
    if (children_ && !children_->empty() && children_->front()->type_ == atom::kFtyp) return true;
    lookForID3("Missing ftyp atom");
    return false;
}

void Atom::lookForID3(const std::string& reason) {
    std::array<uint8_t, 3> start{};
    if (fileHandle_->readInto(0, start) && start[0] == 'I' && start[1] == 'D' && start[2] == '3') {
        tag_->logError(kRenameMP3, 0,
                       "The file starts with an ID3 marker. More than likely the file is an mp3 "
                       "file.  Try changing the filename extension to .mp3");
        return;
    }
    tag_->logError(kRenameMP3, 0, reason);
}

}  // namespace vellicor
