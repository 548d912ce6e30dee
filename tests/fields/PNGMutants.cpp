/*
 * Builds PNG images of many pixel formats and makes mutants of them. pngChunks takes an image
 * apart into a list of chunks, the list is changed, and writePNG joins it again with matching
 * lengths and CRCs, so that the change gets past a reader's checksum test. makePNGOfKind makes the
 * starting images that way from libpng's output; mutatePNG picks one kind of change per call and
 * through mutateStream can reach the filtered rows inside the deflate stream. The mutating
 * functions draw from the caller's generator, so adding or reordering draws changes what a given
 * seed yields.
 */
#include "fields/PNGMutants.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/ByteOrder.h"
#include "fields/ImageCheckPNG.h"
#include "support/Damage.h"

namespace vellicor::test {

namespace {

using png::kSignature;
void putBE32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (24 - 8 * i)));
}

void pngWrite(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

Bytes deflated(const Bytes& raw, int level) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), level) != Z_OK)
        throw std::runtime_error("deflate");
    out.resize(size);
    return out;
}

// The inflated stream, or nothing when it does not inflate to its end.
bool inflated(const Bytes& stream, Bytes& raw) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    raw.clear();
    int status = Z_OK;
    uint8_t buffer[16384];
    // Stopped at 64 MiB, status is still Z_OK and the result false, which bounds what a small
    // stream can expand to. Input that ends early gives Z_BUF_ERROR and is false too; bytes after
    // the stream's end are not looked at.
    while (status == Z_OK && raw.size() < (64u << 20)) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        raw.insert(raw.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (status == Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

Bytes text(const char* s, size_t n) {
    return Bytes(s, s + n);
}

Bytes compressedText(const char* keyword, const char* value) {
    Bytes body(keyword, keyword + std::strlen(keyword) + 1);
    body.push_back(0);  // compression method
    const Bytes packed = deflated(Bytes(value, value + std::strlen(value)), 6);
    body.insert(body.end(), packed.begin(), packed.end());
    return body;
}

// Samples per pixel for a PNG colour type. Types 1, 5 and those above 6 do not exist and give 0; a
// mutated header may hold them.
uint32_t channelsOf(uint8_t colour) {
    constexpr uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return colour < 7 ? kChannels[colour] : 0;
}

// Chunks a tagger or an editor leaves in a cover, in the places the format allows them.
void addAncillaryChunks(std::vector<PNGChunk>& chunks, uint8_t colour, uint8_t depth) {
    const std::vector<PNGChunk> early = {
        {"gAMA", {0, 0, 0xB1, 0x8F}},
        {"cHRM", Bytes(32, 0x10)},
        {"sBIT", Bytes(channelsOf(colour), uint8_t(depth == 16 ? 16 : depth))},
        {"iCCP", compressedText("icc", "not a profile at all, only bytes")},
    };
    // The largest sample value: depth 4 gives 15, depth 8 gives 255. The shift is capped, so depth
    // 16 gives 32767.
    const uint16_t most = uint16_t((1u << std::min<unsigned>(depth, 15)) - 1);
    // tIME has to stay second, because the last insertion takes its body by index.
    std::vector<PNGChunk> late = {
        {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
        {"tIME", {0x07, 0xE6, 1, 2, 3, 4, 5}},
        {"tEXt", text("Comment\0cover", 13)},
        {"zTXt", compressedText("Description", "a cover, compressed")},
        {"iTXt", text("Title\0\0\0en\0Titel\0cover", 22)},
        {"eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0}},
        {"prVW", text("private", 7)},
    };
    if (colour == 3) {
        late.push_back({"bKGD", {0}});
        late.push_back({"tRNS", {0, 128}});
    } else if (colour == 0) {
        late.push_back({"bKGD", {0, uint8_t(most)}});
        late.push_back({"tRNS", {uint8_t(most >> 8), uint8_t(most)}});
    } else if (colour == 2) {
        late.push_back({"bKGD", Bytes(6, 0)});
        late.push_back({"tRNS", Bytes(6, 0)});
    }
    const auto firstData = std::find_if(chunks.begin(), chunks.end(),
                                        [](const PNGChunk& c) { return c.type == "IDAT"; });
    const size_t dataAt = size_t(firstData - chunks.begin());
    // The later chunks go in first: dataAt was measured on the list as it came, and inserting the
    // early ones behind IHDR would shift it. The early ones end up before any PLTE and the later
    // ones after it, since gamma and profile must precede the palette while bKGD and tRNS must
    // follow it.
    chunks.insert(chunks.begin() + long(dataAt), late.begin(), late.end());
    chunks.insert(chunks.begin() + 1, early.begin(), early.end());
    // After the image data: text and time are allowed there too.
    chunks.insert(chunks.end() - 1, {{"tEXt", text("Software\0x", 10)}, {"tIME", late[1].body}});
}

// An index from 1 to the last, so that the header in front is left alone: five chunks give 1 to 4.
// A list of one or none gives 0, which callers have to allow for.
size_t pickChunk(const std::vector<PNGChunk>& chunks, std::mt19937& rng) {
    return chunks.size() < 2 ? 0 : 1 + rng() % (chunks.size() - 1);
}

// The image data of `chunks` inflated, changed, deflated again and split into chunks anew.
bool mutateStream(std::vector<PNGChunk>& chunks, std::mt19937& rng) {
    Bytes stream;
    size_t first = chunks.size();
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == "IDAT") {
            first = std::min(first, i);
            stream.insert(stream.end(), chunks[i].body.begin(), chunks[i].body.end());
        }
    Bytes raw;
    if (first == chunks.size() || chunks[0].type != "IHDR" || chunks[0].body.size() < 13 ||
        !inflated(stream, raw))
        return false;
    const uint8_t* h = chunks[0].body.data();
    // Bytes per filtered row with its leading filter byte: 40 RGB pixels of 8 bits give (960 + 7)
    // / 8 + 1 = 121, and 9 grey pixels of 1 bit give 3. An undefined colour type gives 1, so the
    // remainders by 2 * stride below never divide by zero.
    const uint64_t stride = (uint64_t(be32(h)) * channelsOf(h[9]) * h[8] + 7) / 8 + 1;
    const bool interlaced = h[12] != 0;
    switch (rng() % 4) {
        case 0:  // a filter type: a valid one, or one beyond the five
            // Filter bytes lie at multiples of stride only without interlacing; the Adam7 passes
            // have row lengths of their own. A stride of 1 means rows without pixel bytes and is
            // passed over.
            if (!interlaced && stride > 1 && raw.size() >= stride)
                raw[size_t(rng() % (raw.size() / stride) * stride)] =
                    uint8_t(rng() % 2 ? rng() % 8 : rng());
            break;
        case 1:  // rows short or long
            if (rng() % 2) {
                raw.resize(raw.size() - std::min<size_t>(raw.size(), 1 + rng() % (2 * stride)));
            } else {
                const size_t n = 1 + rng() % (2 * stride);
                raw.resize(raw.size() + n, uint8_t(rng() % 5));
            }
            break;
        default:
            break;
    }
    stream = deflated(raw, int(rng() % 10));
    switch (rng() % 6) {
        case 0:  // a damaged checksum
            // The Adler-32 is the stream's last four bytes. The XOR value is 1 to 255, never 0, so
            // the chosen byte does change.
            stream[stream.size() - 1 - rng() % 4] ^= uint8_t(1 + rng() % 255);
            break;
        case 1:  // cut short
            stream.resize(stream.size() - std::min<size_t>(stream.size(), 1 + rng() % 8));
            break;
        case 2: {  // bytes after the stream's end
            const size_t n = 1 + rng() % 4;
            stream.insert(stream.end(), n, uint8_t(rng()));
            break;
        }
        case 4:  // damaged deflate data (whose chunks get their CRCs made again)
            damageBytes(stream, rng, 3, false);
            break;
        case 3: {  // another window size in the header, its check bits made again
            stream[0] = uint8_t((rng() % 9) << 4 | 8);
            stream[1] = uint8_t(stream[1] & 0xE0);
            // The two header bytes, read as one big-endian number, must be a multiple of 31. With
            // 0x78 and 0xC0 the number is 30912, the remainder 5, and adding 26 gives 0xDA. The
            // mask above kept the level and dictionary bits.
            stream[1] = uint8_t(stream[1] + (31 - (stream[0] * 256 + stream[1]) % 31) % 31);
            break;
        }
        default:
            break;
    }
    // Split anew: chunks of random sizes, some empty, perhaps another chunk in the run or
    // an empty one after it.
    std::vector<PNGChunk> data;
    for (size_t at = 0; at < stream.size();) {
        // About a third of the draws give an empty chunk, which leaves the position where it is;
        // the others take 1 to 700 bytes, limited to what is left.
        const size_t n = std::min(stream.size() - at, size_t(rng() % 3 == 0 ? 0 : 1 + rng() % 700));
        data.push_back({"IDAT", Bytes(stream.begin() + long(at), stream.begin() + long(at + n))});
        at += n;
    }
    // Reached when the cut above took the whole stream: no rows at all can deflate to 8 bytes, and
    // up to 8 are cut.
    if (data.empty()) data.push_back({"IDAT", {}});
    if (rng() % 8 == 0)
        data.insert(data.begin() + long(rng() % data.size()), {"tEXt", text("a\0b", 3)});
    if (rng() % 8 == 0) data.push_back({"IDAT", {}});
    std::erase_if(chunks, [](const PNGChunk& c) { return c.type == "IDAT"; });
    chunks.insert(chunks.begin() + long(std::min(first, chunks.size() - 1)), data.begin(),
                  data.end());
    return true;
}

}  // namespace

// The values run name, colour type, bit depth, then interlacing, IDAT size and ancillary chunks.
// All five PNG colour types occur; IDAT sizes of 100 bytes and 1 MiB split the data finely or keep
// a small image's data in one chunk.
std::vector<PNGKind> pngKinds() {
    return {
        {"grey 1", 0, 1},
        {"grey 2", 0, 2},
        {"grey 4", 0, 4, false, 8192, true},
        {"grey 8", 0, 8},
        {"rgb 8", 2, 8, false, 8192, true},
        {"rgb 8 in one chunk", 2, 8, false, 1 << 20},
        {"rgb 8 in small chunks", 2, 8, false, 100},
        {"palette 1", 3, 1},
        {"palette 2", 3, 2, false, 8192, true},
        {"palette 4", 3, 4},
        {"palette 8", 3, 8, false, 8192, true},
        {"grey alpha 8", 4, 8},
        {"rgba 8", 6, 8, false, 8192, true},
        {"rgb 16", 2, 16},
        {"rgba 16", 6, 16, false, 8192, true},
        {"interlaced rgb 8", 2, 8, true},
        {"interlaced palette 4", 3, 4, true, 8192, true},
    };
}

Bytes makePNGOfKind(const PNGKind& kind, uint32_t width, uint32_t height) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encoder");
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_compression_buffer_size(png, kind.idatSize);
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_IHDR(png, info, width, height, kind.depth, kind.colour,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(size_t(1) << std::min<int>(kind.depth, 8));
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = {uint8_t(i * 3), uint8_t(i * 5), uint8_t(255 - i)};
    if (kind.colour == 3) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    std::minstd_rand noise(width * 31 + height);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) {
            for (size_t x = 0; x < row.size(); ++x)
                row[x] = uint8_t(x * 7 + y * 3 + (noise() % 16 == 0 ? noise() : 0));
            png_write_row(png, row.data());
        }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The image data deflated again with the largest window, as encoders do for covers
    // (libpng's writer narrows it for small images), in chunks of the chosen size.
    auto chunks = pngChunks(out);
    Bytes stream, raw;
    for (const auto& c : chunks)
        if (c.type == "IDAT") stream.insert(stream.end(), c.body.begin(), c.body.end());
    if (!inflated(stream, raw)) throw std::runtime_error("png encoder");
    stream = deflated(raw, 9);
    std::erase_if(chunks, [](const PNGChunk& c) { return c.type == "IDAT"; });
    for (size_t at = 0; at < stream.size(); at += kind.idatSize) {
        const size_t n = std::min<size_t>(kind.idatSize, stream.size() - at);
        // Each piece goes in just before IEND, the last in the list, which keeps the pieces in
        // stream order.
        chunks.insert(chunks.end() - 1,
                      {"IDAT", Bytes(stream.begin() + long(at), stream.begin() + long(at + n))});
    }
    if (kind.ancillary) addAncillaryChunks(chunks, kind.colour, kind.depth);
    return writePNG(chunks);
}

// Gives an empty list for a wrong signature, a chunk longer than the data or a missing IEND; bytes
// after IEND are ignored. CRCs are not compared.
std::vector<PNGChunk> pngChunks(const Bytes& png) {
    std::vector<PNGChunk> chunks;
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) return {};
    for (size_t pos = 8; pos + 12 <= png.size();) {
        const uint64_t length = be32(png.data() + pos);
        // The loop's condition guarantees 12 bytes from pos, for length, type and CRC, so the
        // subtraction cannot wrap.
        if (length > png.size() - pos - 12) return {};
        const auto body = png.begin() + long(pos + 8);
        chunks.push_back(
            {std::string(png.begin() + long(pos + 4), body), Bytes(body, body + long(length))});
        pos += 12 + size_t(length);
        if (chunks.back().type == "IEND") return chunks;
    }
    return {};
}

Bytes writePNG(const std::vector<PNGChunk>& chunks) {
    Bytes out(kSignature, kSignature + 8);
    for (const auto& c : chunks) {
        putBE32(out, uint32_t(c.body.size()));
        const size_t from = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.body.begin(), c.body.end());
        // The CRC covers type and body but not the length, hence from is taken after the length is
        // written.
        putBE32(out, crc32(out.data() + from, out.size() - from));
    }
    return out;
}

Bytes mutatePNG(const Bytes& png, std::mt19937& rng) {
    auto chunks = pngChunks(png);
    // An image that does not come apart gets kind 0, which needs no chunks. Otherwise 0 to 6 come
    // up about once in ten each, and 7 to 9 share the default, a change to the image data.
    const auto kind = chunks.empty() ? 0 : rng() % 10;
    if (kind == 0) {  // damaged bytes anywhere, the CRCs left as they were
        Bytes b = png;
        damageBytes(b, rng, 3, rng() % 4 == 0);
        return b;
    }
    if (kind == 1) {  // a chunk's CRC wrong
        Bytes b = writePNG(chunks);
        size_t end = 8;
        // Adds up to the offset just past the picked chunk, whose last four bytes are its CRC: for
        // a 13-byte IHDR in front, 8 + 12 + 13 = 33, with the CRC at 29 to 32.
        for (size_t i = 0, pick = rng() % chunks.size(); i <= pick; ++i)
            end += 12 + chunks[i].body.size();
        b[end - 1 - rng() % 4] ^= uint8_t(1 + rng() % 255);
        return b;
    }
    const size_t i = pickChunk(chunks, rng);
    switch (kind) {
        case 2:  // a chunk's body damaged, its CRC made again
            if (!chunks[i].body.empty()) damageBytes(chunks[i].body, rng, 3, rng() % 4 == 0);
            break;
        case 3:  // a header field changed
            if (chunks[0].body.size() >= 13)
                chunks[0].body[rng() % 13] = uint8_t(rng() % 3 == 0 ? rng() : rng() % 17);
            break;
        case 4:  // a chunk dropped
            if (i > 0) chunks.erase(chunks.begin() + long(i));
            break;
        case 5: {  // a chunk doubled or moved
            // A copy, since erasing would leave a reference to another chunk; the second pick
            // counts the list as it is by then.
            const PNGChunk c = chunks[i];
            if (rng() % 2) chunks.erase(chunks.begin() + long(i));
            chunks.insert(chunks.begin() + long(pickChunk(chunks, rng)), c);
            break;
        }
        case 6: {  // a chunk of a known or an unknown type with bytes of any kind
            static const char* const kTypes[] = {"PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP",
                                                 "sBIT", "bKGD", "hIST", "pHYs", "sPLT", "tIME",
                                                 "tEXt", "zTXt", "iTXt", "oFFs", "pCAL", "sCAL",
                                                 "eXIf", "prVW", "IDAT", "IEND", "ABCD", "IHDR"};
            Bytes body(rng() % 48);
            for (auto& b : body) b = uint8_t(rng() % 3 == 0 ? rng() % 4 : rng());
            const char* type = kTypes[rng() % std::size(kTypes)];
            chunks.insert(chunks.begin() + long(pickChunk(chunks, rng)), {type, body});
            break;
        }
        default:
            if (!mutateStream(chunks, rng)) {
                Bytes b = png;
                damageBytes(b, rng, 2, false);
                return b;
            }
    }
    return writePNG(chunks);
}

// A signature with no complete image behind it leaves size at 8 and is skipped. The search goes on
// just after the signature rather than after the image, so an image nested in another is found as
// well.
std::vector<Bytes> pngsInside(const Bytes& file) {
    std::vector<Bytes> found;
    for (auto at = file.begin();;) {
        at = std::search(at, file.end(), kSignature, kSignature + 8);
        if (at == file.end()) return found;
        size_t size = 8;
        for (const auto& c : pngChunks(Bytes(at, file.end()))) size += 12 + c.body.size();
        if (size > 8) found.emplace_back(at, at + long(size));
        at += 8;
    }
}

}  // namespace vellicor::test
