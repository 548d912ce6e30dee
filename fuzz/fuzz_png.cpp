// Fuzz target: the PNG check's quick walk against libpng's decoding. The chunk CRCs of the
// input are made right first (a fuzzer would never find them), so that mutations reach
// the walk's order checks and its inflated rows. It aborts when the walk settles an image
// that libpng refuses, or when inflating whole and piece by piece give different verdicts.
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "base/ByteOrder.h"
#include "fields/ImageCheckPNG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vellicor;
    std::vector<uint8_t> image(data, data + size);
    for (size_t pos = 8; pos + 12 <= image.size();) {
        const uint64_t length = be32(image.data() + pos);
        if (length > image.size() - pos - 12) break;
        const uint32_t crc = uint32_t(crc32(0, image.data() + pos + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            image[pos + 8 + size_t(length) + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        pos += 12 + size_t(length);
    }
    if (!png::structureIsSound(image)) {
        ImageBudget budget(1'000'000);
        (void)png::walkRows(image, budget);  // refuses it, reading nothing outside it
        return 0;
    }
    // A small budget keeps each input quick; beyond it, both must find the image too large.
    constexpr uint64_t kPixels = 1'000'000;
    ImageBudget whole(kPixels), streamed(kPixels), libpng(kPixels);
    const png::Walk walk = png::walkRows(image, whole, png::Inflate::Whole);
    if (walk != png::walkRows(image, streamed, png::Inflate::Streamed)) std::abort();
    if (walk != png::Walk::Unsure && !png::decodesWithLibpng(image, libpng)) std::abort();
    return 0;
}
