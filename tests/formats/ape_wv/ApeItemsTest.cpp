// The walk over an APE tag's items: structure, keys, text values and artwork items.
#include <gtest/gtest.h>

#include "formats/ape_wv/ApeBuilders.h"

namespace vellicor::test {
namespace {

// Findings for a Monkey's Audio file ending in a tag of `items`, with every offset given
// relative to the item area.
struct ItemCase {
    const char* name;
    ByteVec items;
    uint32_t count;
    Findings expected;  // "Type@offset: text", offset relative to the item area
    uint32_t version = 2000;
};

class ApeItemTable : public testing::TestWithParam<ItemCase> {};

TEST_P(ApeItemTable, Findings) {
    const ItemCase& c = GetParam();
    const ByteVec file = cleanApe() + apeTag({c.items, c.count, c.version, c.version == 2000});
    const uint64_t base = cleanApe().size() + (c.version == 2000 ? 32 : 0);
    Findings expected;
    for (const std::string& f : c.expected) {
        const size_t atSign = f.find('@'), colon = f.find(':');
        expected.push_back(f.substr(0, atSign + 1) +
                           std::to_string(base + std::stoull(f.substr(atSign + 1, colon))) +
                           f.substr(colon));
    }
    EXPECT_EQ(scanFindings(file, {}, "t.ape"), expected);
}

const ByteVec kText = apeItem("Title", "Song");  // 18 bytes
const ByteVec kEmptyKey = apeItem("", "x");      // 10 bytes
const ByteVec kImage = bytesOf("\x89PNG\r\n\x1a\n");

ByteVec withValueSize(ByteVec item, uint32_t size) {
    const ByteVec field = leBytes(size, 4);
    std::copy(field.begin(), field.end(), item.begin());
    return item;
}

const std::string kOverflows = ": Tag Item overflows";

INSTANTIATE_TEST_SUITE_P(
    ApeItems, ApeItemTable,
    testing::Values(
        ItemCase{"CleanItems", kText + apeItem("Artist", "Someone"), 2, {}},
        // The count decides how many items are examined; an area that ends first ends
        // the walk quietly.
        ItemCase{"CountBeyondArea", kText + kEmptyKey, 5, {"File@18: Tag Item key is empty"}},
        ItemCase{"CountBelowItems", kText + kText + kEmptyKey, 2, {}},
        ItemCase{"NoItems", kEmptyKey, 0, {}},
        // Structural faults end the walk.
        ItemCase{"HeaderOverflows", kText + ByteVec(7, 0), 3, {"File@18" + kOverflows}},
        ItemCase{
            "ValueOverflows", withValueSize(kText, 20) + kEmptyKey, 2, {"File@0" + kOverflows}},
        ItemCase{"HugeValue", withValueSize(kText, UINT32_MAX), 1, {"File@0" + kOverflows}},
        // The value fits after the value size field but not after the key.
        ItemCase{"ItemOverflows", withValueSize(kText, 4 + 10), 1, {"File@0" + kOverflows}},
        ItemCase{"KeyNotTerminated",
                 kEmptyKey + leBytes(0, 4) + leBytes(0, 4) + bytesOf("Title"),
                 3,
                 {"File@0: Tag Item key is empty", "File@10: Tag Item key name not terminated"}},
        ItemCase{"KeyAtAreaEnd",
                 leBytes(0, 4) + leBytes(0, 4),
                 1,
                 {"File@0: Tag Item key name not terminated"}},
        // Bad keys are reported and the walk goes on.
        ItemCase{"KeyNotASCII",
                 apeItem("T\xC3\xADtulo", "x") + kEmptyKey,
                 2,
                 {"File@0: Tag Item key is empty", "File@17: Tag Item key is empty"}},
        ItemCase{"KeyOfControlCharacters",
                 apeItem("\x01\x1f\x7f", "x") + kEmptyKey,
                 2,
                 {"File@0: Tag Item key is invalid", "File@13: Tag Item key is empty"}},
        ItemCase{"KeyCleaned", apeItem("Ti\ttle", "Song"), 1, {}},
        // Artwork: a binary value needs a description ending in a 0 byte.
        ItemCase{
            "ArtworkWithPrefix",
            apeItem("Cover Art (Front)", bytesOf("cover.png") + ByteVec{0} + kImage, kApeBinary),
            1,
            {}},
        ItemCase{"ArtworkWithoutPrefix",
                 apeItem("cover art (FRONT)", kImage, kApeBinary) +
                     apeItem("artwork-back", kImage, kApeBinary),
                 2,
                 {"Tag@0: Artwork item is missing data prefix",
                  "Tag@34: Artwork item is missing data prefix"}},
        ItemCase{"ArtworkKeyCleanedFirst",
                 apeItem("Cover\x01 Art (front)", kImage, kApeBinary),
                 1,
                 {"Tag@0: Artwork item is missing data prefix"}},
        ItemCase{"OtherBinaryItem", apeItem("Notes", kImage, kApeBinary), 1, {}},
        ItemCase{"ArtworkAsText", apeItem("Cover Art (front)", "no zero byte"), 1, {}},
        // Read-only and external-locator items are binary: never decoded, never artwork.
        ItemCase{"ReadOnlyArtwork",
                 apeItem("Cover Art (front)", kImage, kApeBinary | kApeReadOnly),
                 1,
                 {}},
        ItemCase{"LocatorArtwork", apeItem("Artwork-Front", kImage, 2u << 1), 1, {}},
        // Text that is not UTF-8 is read as ISO 8859-1, which takes any byte.
        ItemCase{"TextNotUTF8", apeItem("Title", "Caf\xE9"), 1, {}},
        // An APEv1 tag: item flags are ignored, so every item is text.
        ItemCase{"Version1Flags",
                 apeItem("Cover Art (front)", kImage, kApeBinary) + kEmptyKey,
                 2,
                 {"File@34: Tag Item key is empty"},
                 1000}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace vellicor::test
