#include "fields/ImageCheckPNG.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/ByteOrder.h"
#include "fields/ImageCheckPool.h"

namespace vellicor::png {

namespace {

struct PNGSource {
    std::span<const uint8_t> data;
    size_t pos = 0;
    bool tooLarge = false;  // the decoding stopped for the budget, not for the data
};

void pngRead(png_structp png, png_bytep out, size_t length) {
    auto* src = static_cast<PNGSource*>(png_get_io_ptr(png));
    if (length > src->data.size() - src->pos) png_error(png, "truncated");
    std::memcpy(out, src->data.data() + src->pos, length);
    src->pos += length;
}

// Raw image bytes that are inflated and unfiltered (under two seconds of work): deflate
// codes up to a thousand bytes a byte, so a small file could otherwise keep the decoder
// busy for minutes. No cover art comes near.
constexpr uint64_t kMaxPNGRawBytes = uint64_t(512) << 20;

// Pixels the decoder goes through: every row of every Adam7 pass of an interlaced image
// is widened to the whole width, which comes to nearly twice the pixels.
uint64_t pngPixelsDecoded(uint64_t width, uint64_t height, bool interlaced) {
    if (!interlaced) return width * height;
    // Pass i covers the rows y with y % step == first.
    constexpr struct {
        uint64_t first, step;
    } passes[] = {{0, 8}, {0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}};
    uint64_t rows = 0;
    for (const auto& p : passes)
        if (height > p.first) rows += (height - p.first + p.step - 1) / p.step;
    return width * rows;
}

// Deflate codes at most 258 bytes in two bits (a longest match, at the nearest distance,
// each with a code of one bit).
constexpr uint64_t kMostDeflateRatio = 1032;

// The chunks of a PNG stream, from the signature to IEND: IHDR first, every chunk inside
// the data with a name of letters, and image data that could inflate to the declared
// image. The decoder refuses a stream without them too, but it allocates a text or palette
// chunk's declared length before reading it, so a chunk declaring 2 GiB in a file of a few
// bytes would cost 2 GiB before the refusal. It is also all that is checked of an image
// beyond the decoding budget.
bool chunksAreSound(std::span<const uint8_t> d) {
    if (d.size() < 8 || std::memcmp(d.data(), kSignature, 8) != 0) return false;
    size_t pos = 8;
    uint64_t imageBits = 0, imageData = 0;
    for (bool first = true;; first = false) {
        if (d.size() - pos < 12) return false;
        const uint64_t length = be32(d.data() + pos);
        const uint8_t* name = d.data() + pos + 4;
        if (length > 0x7FFFFFFF || length > d.size() - pos - 12) return false;
        for (int i = 0; i < 4; ++i)
            if ((name[i] | 0x20) < 'a' || (name[i] | 0x20) > 'z') return false;
        if (first) {
            if (std::memcmp(name, "IHDR", 4) != 0 || length < 13) return false;
            const uint8_t* h = name + 4;
            constexpr uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
            const uint8_t channels = h[9] < 7 ? kChannels[h[9]] : 0;
            imageBits = uint64_t(be32(h)) * be32(h + 4) * h[8] * channels;
        }
        if (std::memcmp(name, "IDAT", 4) == 0) imageData += length;
        if (std::memcmp(name, "IEND", 4) == 0)
            return imageData > 0 && imageBits / 8 <= imageData * kMostDeflateRatio + 1024;
        pos += 12 + size_t(length);
    }
}

[[noreturn]] void pngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// `src` and `row` belong to the caller, so that nothing here needs unwinding after a
// longjmp. True for an image, or one beyond the budget.
bool decodePNG(PNGSource& src, std::vector<png_byte>& row, ImageBudget& budget) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return src.tooLarge;
    }
    const auto tooLarge = [&] {
        src.tooLarge = true;
        png_error(png, "too large");
    };
    png_set_user_limits(png, 65535, 65535);
    png_set_chunk_malloc_max(png, 4 << 20);
    png_set_read_fn(png, &src, pngRead);
    png_read_info(png, info);
    if (!budget.spend(pngPixelsDecoded(png_get_image_width(png, info),
                                       png_get_image_height(png, info),
                                       png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)))
        tooLarge();
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (uint64_t(rowBytes) * height > kMaxPNGRawBytes) tooLarge();
    row.resize(rowBytes);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            if (budget.cancelled()) tooLarge();
            png_read_row(png, row.data(), nullptr);
        }
    png_read_end(png, nullptr);  // the chunks after the image data, to IEND
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Chunks that libpng holds in memory to parse may be at most this long (its chunk limit,
// set in decodePNG); a longer one is refused or dropped, depending on the version.
constexpr uint64_t kLongestHeldChunk = 4 << 20;

bool isChunk(const uint8_t* name, const char* which) {
    return std::memcmp(name, which, 4) == 0;
}

// The sample depths of each colour type that the walk takes: those of at most 8 bits.
uint32_t channelsOf(uint8_t colour, uint8_t depth) {
    const bool small = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    switch (colour) {
        case 0:
            return small ? 1 : 0;
        case 3:
            return small ? 1 : 0;
        case 2:
            return depth == 8 ? 3 : 0;
        case 4:
            return depth == 8 ? 2 : 0;
        case 6:
            return depth == 8 ? 4 : 0;
        default:
            return 0;
    }
}

// The inflated image data of a non-interlaced image: rows of a filter-type byte and
// `rowBytes` bytes, `height` of them, and nothing after.
class RowStream {
  public:
    RowStream(uint64_t rowBytes, uint64_t height)
        : stride_(rowBytes + 1), total_(stride_ * height), out_(kOutput) {
        std::memset(&z_, 0, sizeof z_);
        // Window size from the stream's header, as libpng reads it.
        ready_ = inflateInit2(&z_, 0) == Z_OK;
    }
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;
    ~RowStream() {
        if (ready_) inflateEnd(&z_);
    }
    // Inflates the next piece of the stream; false at the first fault: a zlib error, a
    // filter type beyond the five there are, more bytes than the rows, data after the
    // stream's end, or an end before the last row.
    bool feed(const uint8_t* data, size_t size, ImageBudget& budget) {
        if (!ready_ || (ended_ && size > 0)) return false;
        // A window smaller than deflate's largest (a header's CINFO below 7) makes a
        // distance beyond it valid or not depending on how the output is handed to zlib,
        // which is libpng's business: such streams, those of small images, are left to it.
        if (size > 0 && !started_ && data[0] >> 4 != 7) return false;
        started_ = started_ || size > 0;
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = uInt(size);
        do {
            z_.next_out = out_.data();
            z_.avail_out = uInt(out_.size());
            const int status = inflate(&z_, Z_NO_FLUSH);
            const uint64_t produced = out_.size() - z_.avail_out;
            if (produced > total_ - done_) return false;
            for (; nextRow_ < done_ + produced; nextRow_ += stride_)
                if (out_[size_t(nextRow_ - done_)] > 4) return false;
            done_ += produced;
            if (status == Z_STREAM_END) {
                ended_ = true;
                return done_ == total_ && z_.avail_in == 0;
            }
            if (status == Z_BUF_ERROR && z_.avail_in == 0) return true;  // wants more
            if (status != Z_OK || budget.cancelled()) return false;
        } while (z_.avail_in > 0 || z_.avail_out == 0);
        return true;
    }
    bool ended() const { return ended_; }

  private:
    static constexpr size_t kOutput = 64 << 10;
    z_stream z_;
    bool ready_ = false, started_ = false, ended_ = false;
    const uint64_t stride_, total_;
    uint64_t done_ = 0, nextRow_ = 0;
    std::vector<uint8_t> out_;
};

// Whether the image data inflates to exactly `height` rows, each with a filter type of the
// five there are, and ends there. With a share of the image pool, the stream is inflated
// whole by libdeflate (more than twice zlib's speed), its pieces gathered first when
// there are several; without one, zlib inflates it piece by piece in bounded memory.
// Both refuse the same streams: one that is damaged (its checksum included), needs a
// dictionary, ends early, runs past the rows or has bytes after its end.
bool inflatesToRows(const std::vector<std::span<const uint8_t>>& pieces, uint64_t rowBytes,
                    uint64_t height, ImageBudget& budget, Inflate how) {
    const uint64_t stride = rowBytes + 1, total = stride * height;
    uint64_t streamSize = 0, filled = 0;
    for (const auto& piece : pieces) {
        streamSize += piece.size();
        filled += !piece.empty();
    }
    const auto first = std::find_if(pieces.begin(), pieces.end(),
                                    [](const auto& piece) { return !piece.empty(); });
    if (first == pieces.end() || (*first)[0] >> 4 != 7) return false;  // see RowStream
    const uint64_t gathered = filled > 1 ? streamSize : 0;
    ImageMemoryPool& pool = ImageMemoryPool::shared();
    const size_t need = size_t(total + gathered);
    if (how != Inflate::Streamed && total + gathered <= kImageShare &&
        (how == Inflate::Whole || pool.tryAcquire(need))) {
        std::unique_ptr<uint8_t[]> buffer(new uint8_t[need]);
        std::span<const uint8_t> stream = *first;
        if (gathered) {
            uint8_t* to = buffer.get() + total;
            for (const auto& piece : pieces) to = std::copy(piece.begin(), piece.end(), to);
            stream = {buffer.get() + total, size_t(gathered)};
        }
        libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
        size_t used = 0, made = 0;
        bool whole = inflater && libdeflate_zlib_decompress_ex(
                                     inflater, stream.data(), stream.size(), buffer.get(),
                                     size_t(total), &used, &made) == LIBDEFLATE_SUCCESS;
        libdeflate_free_decompressor(inflater);
        whole = whole && used == stream.size() && made == total;
        for (uint64_t row = 0; whole && row < total; row += stride) whole = buffer[row] <= 4;
        buffer.reset();
        if (how != Inflate::Whole) pool.release(need);
        return whole;
    }
    RowStream rows(rowBytes, height);
    for (const auto& piece : pieces)
        if (!rows.feed(piece.data(), piece.size(), budget)) return false;
    return rows.ended();
}

}  // namespace

bool structureIsSound(std::span<const uint8_t> data) {
    return chunksAreSound(data);
}

bool decodesWithLibpng(std::span<const uint8_t> data, ImageBudget& budget) {
    PNGSource src{data};
    std::vector<png_byte> row;
    return decodePNG(src, row, budget);
}

Walk walkRows(std::span<const uint8_t> d, ImageBudget& budget, Inflate how) {
    // The structure is sound: IHDR comes first, every chunk lies inside the data, and the
    // walk ends at IEND (checked again below, as every read is).
    if (!fitsIn(8, 25, d.size())) return Walk::Unsure;
    const uint8_t* h = d.data() + 16;
    const uint32_t width = be32(h), height = be32(h + 4);
    const uint8_t depth = h[8], colour = h[9];
    const uint32_t channels = channelsOf(colour, depth);
    if (be32(d.data() + 8) != 13 || width == 0 || height == 0 || width > 65535 || height > 65535 ||
        channels == 0 || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return Walk::Unsure;
    const uint64_t rowBytes = (uint64_t(width) * channels * depth + 7) / 8;
    // No longer than libpng allows an IDAT chunk: a row's samples and its filter byte, as
    // many as there are rows (libpng adds the deflate overhead), or its chunk limit.
    const uint64_t longestData =
        std::max<uint64_t>(kLongestHeldChunk, uint64_t(height) * (uint64_t(width) * channels + 1));
    // The chunks first: every CRC, their order, nothing libpng might refuse, and the image
    // data in one run of IDAT chunks.
    std::vector<std::span<const uint8_t>> pieces;
    bool palette = false, dataOver = false;
    for (size_t pos = 8;;) {
        if (!fitsIn(pos, 12, d.size())) return Walk::Unsure;
        const uint32_t length = be32(d.data() + pos);
        if (!fitsIn(pos, 12 + uint64_t(length), d.size())) return Walk::Unsure;
        const uint8_t* name = d.data() + pos + 4;
        const uint8_t* body = name + 4;
        if (crc32(0, name, length + 4) != be32(body + length)) return Walk::Unsure;
        if (isChunk(name, "IDAT")) {
            if (dataOver || length > longestData || (colour == 3 && !palette)) return Walk::Unsure;
            pieces.emplace_back(body, length);
        } else {
            dataOver = !pieces.empty();
            const bool critical = (name[0] & 0x20) == 0;
            if (isChunk(name, "IEND")) {
                if (length != 0 || !dataOver) return Walk::Unsure;
                break;
            }
            if (isChunk(name, "PLTE")) {
                if (dataOver || palette || (colour & 2) == 0 || length == 0 || length % 3 != 0 ||
                    length > 3 * 256)
                    return Walk::Unsure;
                palette = true;
            } else if ((critical && pos != 8) || length > kLongestHeldChunk) {
                return Walk::Unsure;  // IHDR again, a critical chunk libpng does not know
            }
        }
        pos += 12 + size_t(length);
    }
    if (!budget.spend(uint64_t(width) * height) || rowBytes * height > kMaxPNGRawBytes ||
        budget.cancelled())
        return Walk::OverBudget;
    if (inflatesToRows(pieces, rowBytes, height, budget, how)) return Walk::Whole;
    return budget.cancelled() ? Walk::OverBudget : Walk::Unsure;
}

}  // namespace vellicor::png

namespace vellicor {

bool isDecodablePNG(std::span<const uint8_t> data, ImageBudget& budget) {
    // Beyond the budget, the chunk structure walked here is all that is checked.
    if (!png::structureIsSound(data)) return false;
    // The walk settles nearly every cover; libpng decodes whatever it leaves unsure.
    ImageBudget trial = budget.part();
    if (png::walkRows(data, trial) != png::Walk::Unsure) {
        budget.settle(trial);
        return true;
    }
    return png::decodesWithLibpng(data, budget);
}

}  // namespace vellicor
