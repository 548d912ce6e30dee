#include "formats/mp4/M4ATag.h"

#include <algorithm>

#include "analysis/Tag.h"
#include "base/ByteOrder.h"

namespace vellicor {

namespace {

// Layout of a sample description ("stsd") with 8-byte headers, relative to its offset:
// the first sample entry's format at +20 and, for an AAC entry, its "esds" child's type
// at +56 and the elementary-stream descriptor's tag at +64, followed by its length.
constexpr uint64_t kEntryFormat = 20;
constexpr uint64_t kEntryWindow = 70;
constexpr uint64_t kEsdsType = 56;
constexpr uint64_t kESDescriptorTag = 64;
constexpr uint8_t kESDescrTag = 3;
constexpr uint8_t kDecoderConfigDescrTag = 4;

}  // namespace

uint32_t M4ATag::get4(const uint8_t* buffer, size_t n) {
    return be32(buffer + n);
}
uint16_t M4ATag::get2(const uint8_t* buffer, size_t n) {
    return be16(buffer + n);
}

M4ATag::M4ATag(const std::string& path, Tag& tag) : FormatAnalyser(path, tag) {
    if (setupFileForReading()) {
        root = std::make_unique<Atom>(theTag, *fileHandle, atom::kRoot, Atom::kRootOffset,
                                      fileSize + 8, false);
        if (root->getChildren() && root->verifyRoot()) {
            if (root->findChild(atom::kMoof)) {
                theTag.logError(kFatal, 0, "File contains at least one unsupported moof atom.");
            } else if (!(moov = root->findChild(atom::kMoov))) {
                theTag.logError(kFatal, 0, "file is missing moov atom");
            } else {
                if ((udta = moov->findChild(atom::kUdta)) &&
                    (meta = udta->findChild(atom::kMeta)) && (ilst = meta->findChild(atom::kIlst)))
                    ilst->getKnownTags();
                if (validateTracks() && stbl && (stsdx = stbl->findChild(atom::kStsd)) &&
                    (mp4ax = stsdx->findChild(atom::kMp4a)) &&
                    (pinfx = mp4ax->findChild(atom::kPinf)) &&
                    (schix = pinfx->findChild(atom::kSchi)) &&
                    (namex = schix->findChild(atom::kName)))
                    namex->getIdentification();
            }
            if (!(mdat = root->findChild(atom::kMdat)))
                theTag.logError(kContainer, 0, "file is missing mdat atom. (No audio)");
        }
        // Content checks run only on a file whose structure gave no finding.
        if (theTag.errorCount() == 0) {
            getAudioProperties();
            if (!haveFrameInfo)
                theTag.logError(kFatal, 0, "No audio track located");
            else
                theTag.validateFields(true);
        }
    }
    closeFile();
    // The tree refers to the closed file and is not needed again; releasing it keeps a file
    // of a million items from holding its atoms while its findings are written.
    moov = udta = meta = ilst = trak = mdia = minf = stbl = mdat = nullptr;
    soundTrack.reset();
    stsdx = mp4ax = pinfx = schix = namex = nullptr;
    root.reset();
}

M4ATag::~M4ATag() = default;

bool M4ATag::setupFileForReading() {
    if (!openFile()) return false;
    if (fileSize <= 11) {
        theTag.logError(kFatal, 0, "Insufficient data to represent audio format");
        return false;
    }
    return true;
}

void M4ATag::closeFile() {
    if (!FormatAnalyser::closeFile()) theTag.logError(kFile, 0, "Error closing the file");
}

bool M4ATag::validateTracks() {
    trak = mdia = minf = stbl = nullptr;
    bool broken = false;
    // The tracks are met one at a time; only the first sound track is kept.
    if (moov->children())
        moov->forEachChildOfType(atom::kTrak, [&](std::unique_ptr<Atom>& child) {
            broken = !validateTrack(child);
            return !broken;
        });
    if (broken) return false;
    if (haveAudio || videoTrackCount > 0) return true;
    theTag.logError(kFatal, 0, "The file does not have an audio or video track");
    return false;
}

bool M4ATag::validateTrack(std::unique_ptr<Atom>& child) {
    Atom* trackMdia = child->findChild(atom::kMdia);
    if (!trackMdia) {
        theTag.logError(kFatal, 0, "Missing trak-mdia atom");
        return false;
    }
    Atom* hdlr = trackMdia->findChild(atom::kHdlr);
    if (!hdlr) {
        theTag.logError(kFatal, trackMdia->offset(), "Missing trak-mdia-hdlr atom");
        return false;
    }
    // The handler type follows an 8-byte header, version and flags, and 4
    // pre-defined bytes.
    auto handler = hdlr->extractData(4, 16);
    if (!handler) {
        theTag.logError(kFatal, trackMdia->offset(), "Invalid format or read error");
        return false;
    }
    const uint32_t handlerType = be32(handler->data());
    const bool isSound = handlerType == atom::kSoun;
    const bool isVideo = handlerType == atom::kVide;
    const bool firstSound = isSound && !haveAudio;
    if (firstSound) {
        haveAudio = true;
        soundTrack = std::move(child);
        trak = soundTrack.get();
        mdia = trackMdia;
    }
    if (isVideo) ++videoTrackCount;

    Atom* trackMinf = trackMdia->findChild(atom::kMinf);
    if (!trackMinf) {
        theTag.logError(kFatal, trackMdia->offset(), "File is missing trak-mdia-minf atom");
        return false;
    }
    Atom* trackStbl = trackMinf->findChild(atom::kStbl);
    if (!trackStbl) {
        theTag.logError(kFatal, trackMdia->offset(), "File is missing trak-mdia-stbl atom");
        return false;
    }
    if ((isSound || isVideo) && !trackStbl->findChild(atom::kStco) &&
        !trackStbl->findChild(atom::kCo64)) {
        theTag.logError(kFatal, trackMdia->offset(),
                        "File is missing trak-mdia-stbl-(stco|co64) atom");
        return false;
    }
    if (firstSound) {
        minf = trackMinf;
        stbl = trackStbl;
        Atom* stco = trackStbl->findChild(atom::kStco);
        Atom* co64 = stco ? nullptr : trackStbl->findChild(atom::kCo64);
        Atom* stsc = trackStbl->findChild(atom::kStsc);
        Atom* stsz = trackStbl->findChild(atom::kStsz);
        auto extent = [](const Atom* a) {
            return Extent{a->offset() + a->contentOffset(), addSat(a->offset(), a->size())};
        };
        if ((stco || co64) && stsc && stsz)
            soundTables = SampleTables{extent(stco ? stco : co64), co64 != nullptr, extent(stsc),
                                       extent(stsz)};
        // Walk the protection chains so that their structure is checked.
        if (Atom* stsd = trackStbl->findChild(atom::kStsd)) {
            Atom* a;
            if ((a = stsd->findChild(atom::kDrms)) && (a = a->findChild(atom::kSinf)) &&
                (a = a->findChild(atom::kSchi)))
                a->getChildren();
            if ((a = stsd->findChild(atom::kMp4a)) && (a = a->findChild(atom::kPinf)) &&
                (a = a->findChild(atom::kSchi)))
                a->getChildren();
        }
    }
    return true;
}

void M4ATag::getAudioProperties() {
    if (!trak) {
        haveFrameInfo = true;
        return;
    }
    Atom* mdhd = mdia->findChild(atom::kMdhd);
    if (!mdhd || !mdhd->extractData(8, 20)) return;  // time scale and duration
    Atom* stsd = stbl->findChild(atom::kStsd);
    if (!stsd) return;

    // The first sample entry, as far as the file holds it (up to 70 bytes).
    const uint64_t start = addSat(stsd->offset(), kEntryFormat);
    if (!fitsIn(start, 4, fileSize)) return;
    const uint64_t length = std::min<uint64_t>(kEntryWindow, fileSize - start);
    auto entry = fileHandle->readDataAtOffset(start, length);
    if (!entry) return;
    auto at = [&](uint64_t stsdOffset) -> std::optional<uint8_t> {
        const uint64_t i = stsdOffset - kEntryFormat;
        if (i >= entry->size()) return std::nullopt;
        return (*entry)[i];
    };
    auto has4 = [&](uint64_t stsdOffset, uint32_t value) {
        const uint64_t i = stsdOffset - kEntryFormat;
        return fitsIn(i, 4, entry->size()) && get4(entry->data(), size_t(i)) == value;
    };

    if (has4(kEntryFormat, atom::kMp4a) && has4(kEsdsType, atom::kEsds) &&
        at(kESDescriptorTag) == kESDescrTag) {
        // The descriptor's length is written in one to four bytes, seven bits each, every
        // byte but the last with its top bit set. ES_ID (2 bytes) and the flags follow.
        uint64_t p = kESDescriptorTag + 1;
        for (int n = 0; n < 4; ++n) {
            auto b = at(p++);
            if (!b) return;
            if (!(*b & 0x80)) break;
        }
        if (at(p + 3) != kDecoderConfigDescrTag) return;
    }
    haveFrameInfo = true;
}

}  // namespace vellicor
