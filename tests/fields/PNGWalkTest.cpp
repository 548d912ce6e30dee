// The artwork check's quick PNG walk against libpng's decoding: wherever the walk settles
// an image, libpng must give the same verdict, on images of every kind and on mutants of
// them and of the PNGs found in the test files and the fuzz seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string_view>

#include "fields/ImageCheckPNG.h"
#include "fields/PNGMutants.h"
#include "support/TempDir.h"

namespace vellicor {
namespace {

using test::Bytes;

struct Verdicts {
    png::Walk walk;
    bool libpng;
};

// The walk's verdict, the same whether libdeflate inflates the stream whole or zlib piece
// by piece, and libpng's.
Verdicts check(const Bytes& image) {
    if (!png::structureIsSound(image)) return {png::Walk::Unsure, false};
    ImageBudget forWhole, forStreamed, forLibpng;
    const png::Walk walk = png::walkRows(image, forWhole, png::Inflate::Whole);
    EXPECT_EQ(walk, png::walkRows(image, forStreamed, png::Inflate::Streamed));
    return {walk, png::decodesWithLibpng(image, forLibpng)};
}

// Mutants of `base` where the walk settles what libpng refuses; the count of those it
// settles goes to `settled`.
void expectAgreement(const Bytes& base, const std::string& name, int mutants, uint32_t seed,
                     int& settled) {
    std::mt19937 rng(seed);
    for (int i = 0; i < mutants; ++i) {
        Bytes mutant = test::mutatePNG(base, rng);
        if (rng() % 4 == 0) mutant = test::mutatePNG(mutant, rng);
        const Verdicts v = check(mutant);
        if (v.walk == png::Walk::Unsure) continue;
        ++settled;
        EXPECT_TRUE(v.libpng) << name << ", mutant " << i << " of seed " << seed;
    }
}

TEST(PNGWalk, SettlesUsualImagesAndLeavesTheRestToLibpng) {
    for (const auto& kind : test::pngKinds()) {
        const bool usual = !kind.interlaced && kind.depth <= 8;
        for (const auto& [w, h] : {std::pair{1u, 1u}, {37u, 23u}, {300u, 2u}}) {
            const Verdicts v = check(test::makePNGOfKind(kind, w, h));
            EXPECT_TRUE(v.libpng) << kind.name << " " << w << "x" << h;
            EXPECT_EQ(v.walk, usual ? png::Walk::Whole : png::Walk::Unsure)
                << kind.name << " " << w << "x" << h;
        }
    }
}

TEST(PNGWalk, PaysWhatLibpngPaysAndStopsWhereItStops) {
    const Bytes image = test::makePNGOfKind(test::pngKinds()[4], 200, 100);
    ImageBudget a, b;
    ASSERT_EQ(png::walkRows(image, a), png::Walk::Whole);
    ASSERT_TRUE(png::decodesWithLibpng(image, b));
    EXPECT_EQ(a.left(), b.left());
    EXPECT_EQ(a.left(), ImageBudget::kPixelsPerFile - 200 * 100);

    ImageBudget short1(200 * 100 - 1), short2(200 * 100 - 1);
    EXPECT_EQ(png::walkRows(image, short1), png::Walk::OverBudget);
    EXPECT_TRUE(png::decodesWithLibpng(image, short2));
    EXPECT_TRUE(short1.refused() && short2.refused());

    const std::atomic<bool> cancelled{true};
    ImageBudget stopped(ImageBudget::kPixelsPerFile, &cancelled);
    EXPECT_EQ(png::walkRows(image, stopped), png::Walk::OverBudget);
}

// VELLICOR_PNG_MUTANTS, if set, is the number of mutants of each image (here and below).
int mutantsEach(int fallback) {
    const char* count = std::getenv("VELLICOR_PNG_MUTANTS");
    return count ? std::atoi(count) : fallback;
}

TEST(PNGWalk, AgreesWithLibpngOnMutants) {
    const int mutants = mutantsEach(300);
    int settled = 0, total = 0;
    uint32_t seed = 1;
    for (const auto& kind : test::pngKinds())
        for (const auto& [w, h] : {std::pair{1u, 3u}, {29u, 17u}}) {
            expectAgreement(test::makePNGOfKind(kind, w, h), kind.name, mutants, seed++, settled);
            total += mutants;
        }
    // Most mutants are damaged, but the walk must not leave everything to libpng.
    EXPECT_GT(settled, total / 10);
}

// Every PNG held in the test files and the fuzz seeds, and in the files of the folders
// VELLICOR_PNG_FILES lists (separated by colons) if set, each with its mutants.
TEST(PNGWalk, AgreesWithLibpngOnTheCorpora) {
    std::vector<std::string> roots = {VELLICOR_TEST_DATA, VELLICOR_FUZZ_CORPUS};
    if (const char* more = std::getenv("VELLICOR_PNG_FILES"))
        for (std::string_view rest = more; !rest.empty();) {
            const size_t colon = std::min(rest.find(':'), rest.size());
            if (colon > 0) roots.emplace_back(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    const int mutants = mutantsEach(40);
    int images = 0, settled = 0;
    uint32_t seed = 1000;
    for (const auto& root : roots)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const std::string text = test::readFile(entry.path().string());
            for (const Bytes& image : test::pngsInside(Bytes(text.begin(), text.end()))) {
                ++images;
                const Verdicts v = check(image);
                if (v.walk != png::Walk::Unsure) {
                    ++settled;
                    EXPECT_TRUE(v.libpng) << entry.path();
                }
                expectAgreement(image, entry.path().string(), mutants, seed++, settled);
            }
        }
    EXPECT_GT(images, 0);
    std::printf("%d PNG images, %d mutants each; the walk settled %d of them\n", images, mutants,
                settled);
}

}  // namespace
}  // namespace vellicor
