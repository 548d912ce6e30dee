// The artwork check: whether bytes form an image that a player can show, and the image
// signature sniffer behind the MIME type checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vellicor {

class MimeTypeFromRawImageData {
  public:
    static constexpr int kUnknown = 0, kJPEG = 1, kPNG = 2;
    // kPNG for the eight-byte PNG signature, kJPEG for data beginning FF D8, kUnknown
    // otherwise and for anything shorter than eight bytes.
    static int mimeCodeForData(std::span<const uint8_t> data);
};

// The most memory a decoder may take for its whole-image buffers; images whose format
// needs more to be decoded (progressive JPEG, lossless or alpha WebP, animated WebP)
// only have their container structure checked.
inline constexpr size_t kImageDecodeBudget = size_t(8) << 20;

// Whether the bytes are a whole JPEG, PNG, GIF, WebP or BMP image: all of the image data
// is decoded (row by row, or at a reduced output scale), so that truncated or corrupt data
// is refused, with memory bounded whatever dimensions the file declares. A BMP, being
// uncompressed or run-length coded, has its headers, tables and pixel data checked.
bool isDecodableImage(std::span<const uint8_t> data);

// The decoders behind it, one per format, each given data of its format.
bool isDecodableJPEG(std::span<const uint8_t> data);
bool isDecodablePNG(std::span<const uint8_t> data);
bool isDecodableGIF(std::span<const uint8_t> data);
bool isDecodableWebP(std::span<const uint8_t> data);
bool isDecodableBMP(std::span<const uint8_t> data);

}  // namespace vellicor
