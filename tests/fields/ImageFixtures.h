// Small images built in memory with the format libraries' own encoders, for the artwork
// check's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellicor::test {

using Bytes = std::vector<uint8_t>;

// An 8-bit RGB PNG (or a 1-bit grey one with `bilevel`), optionally Adam7-interlaced.
Bytes makePNG(uint32_t width, uint32_t height, bool interlaced = false, bool bilevel = false);
// A baseline or progressive JPEG with 4:2:0 chroma.
Bytes makeJPEG(int width, int height, bool progressive = false);
// A GIF of `frames` frames, with or without its trailer byte.
Bytes makeGIF(int width, int height, int frames = 1, bool trailer = true);
// A lossy or lossless WebP (lossless ones keep an alpha channel).
Bytes makeWebP(int width, int height, bool lossless = false);

// A bottom-up BMP: 24-bit, or 8-bit with a 256-colour palette, uncompressed or (8-bit,
// width up to 255) run-length coded.
Bytes makeBMP(int width, int height, int bitsPerPixel = 24, bool rle = false);

// PNG chunk CRC (the same CRC-32 as zlib's), for patched headers.
uint32_t crc32(const uint8_t* data, size_t size);
// Sets the width and height of the PNG's IHDR chunk, with a fresh CRC.
void patchPNGSize(Bytes& png, uint32_t width, uint32_t height);
// Inserts a chunk of type `type` holding `body` right after IHDR, its length field saying
// `declared` bytes.
void insertPNGChunk(Bytes& png, const char* type, const Bytes& body, uint32_t declared);
// Sets the width and height of the JPEG's first frame header.
void patchJPEGSize(Bytes& jpeg, uint16_t width, uint16_t height);

}  // namespace vellicor::test
