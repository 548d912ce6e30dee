#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <future>
#include <random>
#include <thread>

#include "analysis/Tag.h"
#include "fields/ImageCheck.h"
#include "fields/ImageCheckPool.h"
#include "fields/ImageFixtures.h"
#include "support/Damage.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::Bytes;

Bytes prefix(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + long(n));
}

TEST(MimeTypeFromRawImageData, Signatures) {
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    struct Case {
        Bytes data;
        int code;
    } cases[] = {
        {{}, 0},
        {prefix(png, 7), 0},
        {png, 2},
        {{0xFF, 0xD8, 0, 0, 0, 0, 0, 0}, 1},
        {{0xFF, 0xD8, 0xFF, 0xE0}, 0},  // too short
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MimeTypeFromRawImageData::mimeCodeForData(c.data), c.code);
}

struct Fixture {
    const char* name;
    Bytes data;
};

std::vector<Fixture> wholeImages() {
    return {
        {"png", test::makePNG(40, 30)},
        {"interlaced png", test::makePNG(33, 17, true)},
        {"bilevel png", test::makePNG(50, 9, false, true)},
        {"jpeg", test::makeJPEG(40, 30)},
        {"progressive jpeg", test::makeJPEG(45, 31, true)},
        {"gif", test::makeGIF(20, 10)},
        {"animated gif", test::makeGIF(20, 10, 3)},
        {"lossy webp", test::makeWebP(40, 30)},
        {"lossless webp", test::makeWebP(40, 30, true)},
        {"bmp", test::makeBMP(13, 7)},
        {"palette bmp", test::makeBMP(13, 7, 8)},
        {"rle bmp", test::makeBMP(13, 7, 8, true)},
    };
}

TEST(ImageCheck, WholeImagesAreImages) {
    for (const auto& f : wholeImages()) EXPECT_TRUE(isDecodableImage(f.data)) << f.name;
}

TEST(ImageCheck, EveryTruncationIsRefused) {
    for (const auto& f : wholeImages()) {
        const size_t last = f.data.size();
        for (size_t n = 0; n < last; n += (n < 64 || n + 64 > last) ? 1 : 5)
            EXPECT_FALSE(isDecodableImage(prefix(f.data, n))) << f.name << " cut at " << n;
    }
}

TEST(ImageCheck, DamagedDataIsRefused) {
    Bytes png = test::makePNG(40, 30);
    png[png.size() - 20] ^= 0x55;  // inside IDAT: the CRC no longer matches
    EXPECT_FALSE(isDecodableImage(png));

    Bytes jpeg = test::makeJPEG(64, 64);
    jpeg[jpeg.size() / 2] = 0xFF;  // an end-of-image marker inside the scan
    jpeg[jpeg.size() / 2 + 1] = 0xD9;
    EXPECT_FALSE(isDecodableImage(jpeg));

    EXPECT_FALSE(isDecodableImage(test::makeGIF(20, 10, 2, false))) << "no trailer";
    Bytes gif = test::makeGIF(20, 10);
    gif[6 + 7 + 12 + 10] = 13;  // LZW minimum code size above 12
    EXPECT_FALSE(isDecodableImage(gif));

    Bytes webp = test::makeWebP(40, 30);
    webp[webp.size() - 10] ^= 0xFF;
    webp.resize(webp.size() - 5);
    EXPECT_FALSE(isDecodableImage(webp));

    Bytes bmp = test::makeBMP(13, 7, 8, true);
    bmp[54 + 1024 + 4] = 14;  // a run past the end of its row
    EXPECT_FALSE(isDecodableImage(bmp));
    bmp = test::makeBMP(13, 7, 8);
    bmp[46] = 1;  // 257 palette entries
    bmp[47] = 1;
    EXPECT_FALSE(isDecodableImage(bmp));

    const Bytes other[] = {
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0},
        {'I', 'I', 42, 0, 8, 0, 0, 0},  // TIFF is not among the formats checked
        {0xFF, 0xD8},
        {},
    };
    for (const auto& b : other) EXPECT_FALSE(isDecodableImage(b));
}

// Verdicts are remembered for identical bytes only: a copy of an image just seen, of the
// same size but with its last byte (a CRC, the end marker, the trailer) changed, is refused.
TEST(ImageCheck, RememberedVerdictsNeedTheSameBytes) {
    for (const Bytes& image :
         {test::makePNG(40, 30), test::makeJPEG(40, 30), test::makeGIF(20, 10)}) {
        ASSERT_TRUE(isDecodableImage(image));
        EXPECT_TRUE(isDecodableImage(image));
        Bytes changed = image;
        changed.back() ^= 0x01;
        EXPECT_FALSE(isDecodableImage(changed));
        EXPECT_TRUE(isDecodableImage(image));
    }
    // A change between the bytes that find a remembered image: its CRC fails.
    const Bytes png = test::makePNG(2000, 1500);
    ASSERT_GE(png.size(), 1200u);  // more bytes than those that find it
    ASSERT_TRUE(isDecodableImage(png));
    for (size_t at : {png.size() / 3 + 1, png.size() / 2 + 3}) {
        Bytes changed = png;
        changed[at] ^= 0x10;
        EXPECT_FALSE(isDecodableImage(changed)) << at;
    }
    // More distinct images than are remembered: the oldest make room, and every verdict
    // stays the image's own.
    std::vector<Bytes> images;
    for (int i = 0; i < 200; ++i) images.push_back(test::makeJPEG(20 + i % 50, 10 + i / 50));
    ASSERT_GE(images[0].size(), 256u);  // large enough to be remembered
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_TRUE(isDecodableImage(images[i])) << i;
            EXPECT_FALSE(isDecodableImage(prefix(images[i], images[i].size() - 1))) << i;
        }
}

TEST(ImageCheck, MutatedImagesNeitherCrashNorHang) {
    const auto images = wholeImages();
    std::mt19937 rng(12345);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes b = images[rng() % images.size()].data;
        test::damageBytes(b, rng, 8, true);
        accepted += isDecodableImage(b);
    }
    EXPECT_LT(accepted, 3000);  // JPEG has no checksum: many damaged ones still decode
}

TEST(ImageCheck, HugeDeclaredDimensionsWithShortDataAreRefused) {
    Bytes png = test::makePNG(16, 16);
    test::patchPNGSize(png, 60000, 60000);
    EXPECT_FALSE(isDecodableImage(png));

    Bytes jpeg = test::makeJPEG(16, 16);
    test::patchJPEGSize(jpeg, 60000, 60000);
    EXPECT_FALSE(isDecodableImage(jpeg));

    Bytes bmp = test::makeBMP(16, 16);
    bmp[20] = bmp[21] = 0xFF;  // 65535 wide
    EXPECT_FALSE(isDecodableImage(bmp));

    // Too short for its blocks, though its markers are all in place.
    Bytes progressive = test::makeJPEG(16, 16, true);
    test::patchJPEGSize(progressive, 60000, 60000);
    EXPECT_FALSE(isDecodableImage(progressive));

    Bytes gif = test::makeGIF(16, 16);
    for (size_t i : {30u, 31u, 32u, 33u}) gif[i] = 0xFF;  // frame of 65535 x 65535
    EXPECT_FALSE(isDecodableImage(gif));

    Bytes webp = test::makeWebP(16, 16);
    ASSERT_EQ(webp[23], 0x9D);  // VP8 start code; width and height follow
    webp[26] = webp[28] = 0xFF;
    webp[27] = webp[29] = 0x3F;  // 16383 x 16383
    EXPECT_FALSE(isDecodableImage(webp));
}

// The decoder allocates a text or palette chunk's declared length before reading it: one
// declaring 2 GiB in a few bytes of data must be refused before it gets that far.
TEST(ImageCheck, PNGChunksLongerThanTheDataAreRefusedUnread) {
    const Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
        Bytes whole = test::makePNG(4, 4);
        test::insertPNGChunk(whole, type, text, uint32_t(text.size()));
        EXPECT_TRUE(isDecodableImage(whole)) << type;

        Bytes png = test::makePNG(4, 4);
        test::insertPNGChunk(png, type, text, 0x7FFFFFFF);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        EXPECT_FALSE(isDecodableImage(png)) << type;
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 << 10) << type;  // KiB
    }
}

TEST(ImageCheck, LargeImagesWithinAndBeyondTheDecodeBudget) {
    // Row by row: any size within the pixel budget decodes in bounded memory.
    const Bytes png = test::makePNG(8000, 8000, false, true);
    EXPECT_TRUE(isDecodableImage(png));
    EXPECT_FALSE(isDecodableImage(prefix(png, png.size() - 100)));
    // Interlaced, the same image takes nearly twice the decoding: beyond the budget, only
    // its chunks are checked.
    const Bytes interlaced = test::makePNG(8000, 8000, true, true);
    EXPECT_TRUE(isDecodableImage(interlaced));
    EXPECT_FALSE(isDecodableImage(prefix(interlaced, interlaced.size() - 100)));
    // One file's images share the budget; what is beyond it is no fault of the image.
    Bytes damaged = png;
    damaged[png.size() / 2] ^= 0x55;  // inside the image data, whose CRC no longer holds
    ImageBudget budget;
    EXPECT_TRUE(isDecodableImage(png, budget));
    EXPECT_FALSE(isDecodableImage(damaged));
    EXPECT_TRUE(isDecodableImage(damaged, budget));  // only its chunks are checked
    EXPECT_FALSE(isDecodableImage(prefix(png, png.size() - 100), budget));
    EXPECT_TRUE(isDecodableImage(test::makePNG(40, 30), budget));
    // A verdict the budget decided is not remembered for the same bytes elsewhere.
    EXPECT_FALSE(isDecodableImage(damaged));

    // A progressive cover is decoded with its coefficients in memory: damaged entropy data
    // whose markers are all in place is refused.
    const Bytes jpeg = test::makeJPEG(2400, 2400, true);
    EXPECT_TRUE(isDecodableImage(jpeg));
    EXPECT_FALSE(isDecodableImage(prefix(jpeg, jpeg.size() - 3)));
    Bytes cut = jpeg;
    cut[jpeg.size() / 2] = 0xFF;
    cut[jpeg.size() / 2 + 1] = 0xD9;
    EXPECT_FALSE(isDecodableImage(cut));
    // Beyond the shared memory, the marker structure is checked.
    const Bytes huge = test::makeJPEG(5000, 5000, true);
    EXPECT_TRUE(isDecodableImage(huge));
    Bytes resized = huge;
    resized[2] = 0x00;  // not a marker where one must stand
    EXPECT_FALSE(isDecodableImage(resized));

    const Bytes webp = test::makeWebP(1500, 1500, true);
    EXPECT_TRUE(isDecodableImage(webp));
    EXPECT_FALSE(isDecodableImage(prefix(webp, webp.size() - 1)));
}

// Every scan of a multi-scan JPEG after the first is paid from the budget, and an image
// beyond what is left has its markers checked: it is no less an image for coming last.
TEST(ImageCheck, JPEGScansArePaidAndTheBudgetMakesNoFinding) {
    const Bytes jpeg = test::makeJPEG(800, 800, true);
    const uint64_t pixels = 800 * 800;
    ImageBudget whole;
    ASSERT_TRUE(isDecodableImage(jpeg, whole));
    EXPECT_LT(whole.left(), ImageBudget::kPixelsPerFile - pixels);
    EXPECT_GT(whole.left(), ImageBudget::kPixelsPerFile - 3 * pixels);

    // A few pixels beyond what is left, in the first scan or in a later one.
    for (uint64_t left : {pixels - 1, pixels + 1}) {
        ImageBudget budget(left);
        EXPECT_TRUE(isDecodableImage(jpeg, budget)) << left;
        ImageBudget again(left);
        EXPECT_FALSE(isDecodableImage(prefix(jpeg, jpeg.size() / 2), again)) << left;
    }
    for (const Bytes& image : {test::makeGIF(300, 300), test::makeWebP(300, 300)}) {
        ImageBudget budget(1000);
        EXPECT_TRUE(isDecodableImage(image, budget));
        ImageBudget again(1000);
        EXPECT_FALSE(isDecodableImage(prefix(image, image.size() * 3 / 4), again));
    }
}

// Bytes after the RIFF's declared end (the padding of an atom) do not complete a short image.
TEST(ImageCheck, WebPIsReadToItsDeclaredEndOnly) {
    auto putLE32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    for (bool lossless : {false, true}) {
        Bytes webp = test::makeWebP(40, 30, lossless);
        ASSERT_TRUE(isDecodableImage(webp));
        // Cut short, with the RIFF and image chunk sizes made to match, then padded.
        webp.resize(webp.size() - 16);
        putLE32(webp, 4, uint32_t(webp.size() - 8));
        putLE32(webp, 16, uint32_t(webp.size() - 20));
        webp.resize(webp.size() + 64, 0);
        EXPECT_FALSE(isDecodableImage(webp)) << lossless;
    }
}

TEST(ImageCheck, ValidateImageTexts) {
    test::TempDir dir;
    Settings settings;
    Tag tag(dir.write("x.dsf", ""), settings);
    const Bytes png = test::makePNG(8, 8), jpeg = test::makeJPEG(8, 8), gif = test::makeGIF(8, 8);
    const std::string notImage = "Artwork data cannot be represented as an image";
    const std::string notJPEG =
        "Artwork mime type is image/jpeg but the data does not represent a jpeg image";
    const std::string notPNG =
        "Artwork mime type is image/png but the data does not represent a png image";
    struct Case {
        const Bytes& data;
        const char* mime;
        std::optional<std::string> text;
    } cases[] = {
        {jpeg, "image/jpeg", std::nullopt},
        {png, "image/png", std::nullopt},
        {jpeg, "image/png", notPNG},
        {png, "image/jpeg", notJPEG},
        {gif, "image/gif", std::nullopt},
        {gif, "image/jpeg", notJPEG},
        {jpeg, "image/jpg", std::nullopt},
        {jpeg, "IMAGE/PNG", std::nullopt},
        {prefix(png, 40), "image/png", notImage},
        {Bytes{1, 2, 3}, "", notImage},
    };
    for (const auto& c : cases) EXPECT_EQ(tag.validateImage(c.data, c.mime), c.text) << c.mime;
}

// As many decoders as the pool has shares hold theirs at once; the next waits for one to be
// given back.
TEST(ImageMemoryPool, HoldsAsManySharesAsItsSizeAndTheNextWaits) {
    constexpr size_t kShare = 10;
    ImageMemoryPool pool(3 * kShare);
    for (int i = 0; i < 3; ++i) pool.acquire(kShare);  // none of them waits
    std::promise<void> taken;
    std::thread next([&] {
        pool.acquire(kShare);
        taken.set_value();
        pool.release(kShare);
    });
    auto done = taken.get_future();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    pool.release(kShare);
    done.wait();
    next.join();
    for (int i = 0; i < 2; ++i) pool.release(kShare);
}

}  // namespace
}  // namespace vellicor
