/*
 * Makes test images as byte vectors and alters finished ones. PNG, JPEG, GIF and WebP come out of
 * their libraries' encoders, BMP is put together field by field, and nothing is random, so equal
 * arguments describe equal pictures. The PNG helpers that work on a finished image make the
 * chunk's CRC again with crc32, so that a decoder gets past the checksum to the changed field.
 * Their fixed offsets need IHDR to be the first chunk, as makePNG leaves it.
 */
#include "fields/ImageFixtures.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstring>
#include <stdexcept>

namespace vellicor::test {

namespace {

void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is held back, so there is nothing to flush. libpng replaces a null flush function with
// its stdio one, which would take the io pointer for a FILE.
void pngFlush(png_structp) {}

int gifWrite(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A gradient, so that the encoders have something to code.
uint8_t sample(int x, int y, int c) {
    // The mask keeps the low 8 bits: x 100, y 50, c 1 gives 700 + 150 + 50 = 900, which becomes
    // 132.
    return uint8_t((x * 7 + y * 3 + c * 50) & 0xFF);
}

}  // namespace

Bytes makePNG(uint32_t width, uint32_t height, bool interlaced, bool bilevel) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encoder");
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, bilevel ? 1 : 8,
                 bilevel ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    // A bilevel row packs eight pixels to a byte, so 50 pixels take (50 + 7) / 8 = 7 bytes. It
    // stays zero, which is black, and so even 8000 x 8000 pixels compress to little.
    std::vector<png_byte> row(bilevel ? (width + 7) / 8 : size_t(width) * 3);
    // Adam7 needs seven passes, and libpng wants every row again in each of them, picking out the
    // pixels that belong to the pass.
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) {
            if (!bilevel)
                for (uint32_t x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) row[x * 3 + c] = sample(int(x), int(y), c);
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes makeJPEG(int width, int height, bool progressive) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // Starting from null makes jpeg_mem_dest allocate the buffer with malloc, so it is freed here
    // once its bytes are copied.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + c] = sample(x, int(cinfo.next_scanline), c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

Bytes makeGIF(int width, int height, int frames, bool trailer) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int f = 0; f < frames; ++f) {
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        for (int y = 0; y < height; ++y) {
            // The mask keeps the index within the four colours of the map, and f shifts the
            // pattern by one pixel per frame.
            for (int x = 0; x < width; ++x) line[size_t(x)] = GifPixelType((x + y + f) & 3);
            EGifPutLine(gif, line.data(), width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!trailer && !out.empty() && out.back() == ';') out.pop_back();
    return out;
}

Bytes makeWebP(int width, int height, bool lossless) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)] =
                    c == 3 ? uint8_t(x & 1 ? 128 : 255) : sample(x, y, c);
    uint8_t* data = nullptr;
    const size_t size = lossless
                            ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &data)
                            : WebPEncodeRGB(rgba.data(), width, height, width * 4, 75, &data);
    // A failed encode returns 0 and leaves data null, which gives an empty result.
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

Bytes makeBMP(int width, int height, int bitsPerPixel, bool rle) {
    Bytes pixels;
    // Rows are padded to four bytes: 13 pixels of 24 bits are 312 bits, (312 + 31) / 32 = 10
    // words, 40 bytes.
    const size_t stride = (size_t(width) * size_t(bitsPerPixel) + 31) / 32 * 4;
    for (int y = 0; y < height; ++y) {
        if (rle) {
            pixels.insert(pixels.end(), {uint8_t(width), uint8_t(y), 0, 0});  // run, end of line
            continue;
        }
        Bytes row(stride);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bitsPerPixel / 8; ++c)
                row[size_t(x * bitsPerPixel / 8 + c)] = sample(x, y, c);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    if (rle) pixels.insert(pixels.end(), {0, 1});  // end of bitmap
    const uint32_t palette = bitsPerPixel == 8 ? 1024 : 0;
    const uint32_t offset = 54 + palette;
    // Fields not put below stay zero. Among them is the colour count at 46, where zero means the
    // full 256 entries for 8-bit pixels.
    Bytes out(offset);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, offset + uint32_t(pixels.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, uint32_t(bitsPerPixel), 2);
    put(30, rle ? 1 : 0, 4);
    put(34, uint32_t(pixels.size()), 4);
    for (uint32_t i = 0; i < palette; i += 4) put(54 + i, i * 0x010101, 4);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The low bit becomes a mask of all ones or all zeros, so the polynomial is applied
        // without a branch. No bytes at all give a CRC of 0.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void patchPNGSize(Bytes& png, uint32_t width, uint32_t height) {
    // signature (8), IHDR length (4) and type (4), then width and height
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    // This comes after both sizes are in place: the CRC at 29 covers the 17 bytes from 12, which
    // are the type and the 13 bytes of body.
    put32(29, crc32(png.data() + 12, 17));
}

void insertPNGChunk(Bytes& png, const char* type, const Bytes& body, uint32_t declared) {
    Bytes chunk(8);
    for (int i = 0; i < 4; ++i) {
        chunk[size_t(i)] = uint8_t(declared >> (24 - 8 * i));
        chunk[size_t(4 + i)] = uint8_t(type[i]);
    }
    chunk.insert(chunk.end(), body.begin(), body.end());
    // The CRC covers the type and the bytes really present, so it matches them even when declared
    // is another length.
    const uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
    for (int i = 0; i < 4; ++i) chunk.push_back(uint8_t(crc >> (24 - 8 * i)));
    constexpr size_t kAfterIHDR = 8 + 12 + 13;
    png.insert(png.begin() + long(kAfterIHDR), chunk.begin(), chunk.end());
}

void patchJPEGSize(Bytes& jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // 0xC0 marks a baseline frame and 0xC2 a progressive one. Segment length (2) and precision
        // (1) follow the marker, then height before width, which puts them at i + 5 and i + 7; the
        // loop's bound keeps i + 8 inside the data.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return;
        }
    }
    throw std::runtime_error("no frame header");
}

}  // namespace vellicor::test
