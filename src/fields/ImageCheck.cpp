#include "fields/ImageCheck.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <webp/decode.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/ByteOrder.h"
#include "base/WorkWhileWaiting.h"
#include "fields/ImageCheckPNG.h"
#include "fields/ImageCheckPool.h"

namespace vellicor {

namespace {

bool startsWith(std::span<const uint8_t> data, const char* text, size_t at = 0) {
    const size_t n = std::strlen(text);
    return data.size() >= at + n && std::memcmp(data.data() + at, text, n) == 0;
}

// TooLarge: beyond what may be decoded (memory, the budget, the scans), so that only the
// structure can be checked.
enum class Decoded { Image, NotImage, TooLarge };

// ---- JPEG -------------------------------------------------------------------------------

// More scans than any encoder writes; beyond them only the marker structure is checked.
constexpr int kMaxJPEGScans = 1000;

struct JPEGErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Every scan after the first goes through all the blocks of its components again (a
// progressive image of a thousand scans of a few bytes each walks a 4000 x 4000 image a
// thousand times), so each is paid from the budget as it begins. A block of a refinement
// scan costs about what one pixel of a whole decoding does (a first scan's a fifth of
// that); each is charged two, so that a file of such scans stays well inside the budget's
// time, and a scan's own setup a few hundred.
struct JPEGProgress {
    jpeg_progress_mgr pub;
    ImageBudget* budget;
    int scansPaid = 1;        // the first is paid with the image's pixels
    bool overBudget = false;  // the decoding stopped for the budget, not for the data
};
constexpr uint64_t kJPEGScanBlockCost = 2, kJPEGScanSetupCost = 512;

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JPEGErrors*>(cinfo->err)->jump, 1);
}

// Warnings about damaged data end the decoding; those about harmless oddities
// (junk between segments, an unknown JFIF revision or colour transform, a bad ICC
// marker, an odd progression order that still decodes) do not.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    switch (cinfo->err->msg_code) {
        case JWRN_EXTRANEOUS_DATA:
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:
        case JWRN_BOGUS_PROGRESSION:
            return;
        default:
            jpegErrorExit(cinfo);
    }
}

void jpegOutputMessage(j_common_ptr) {}

void jpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto& d = *reinterpret_cast<j_decompress_ptr>(cinfo);
    auto& progress = *reinterpret_cast<JPEGProgress*>(cinfo->progress);
    const auto stop = [&] {
        progress.overBudget = true;
        jpegErrorExit(cinfo);
    };
    if (progress.budget->cancelled()) stop();
    if (d.input_scan_number <= progress.scansPaid) return;
    progress.scansPaid = d.input_scan_number;
    if (progress.scansPaid > kMaxJPEGScans) stop();
    uint64_t blocks = 0;
    for (int c = 0; c < d.comps_in_scan; ++c)
        blocks +=
            uint64_t(d.cur_comp_info[c]->width_in_blocks) * d.cur_comp_info[c]->height_in_blocks;
    if (!progress.budget->spend(blocks * kJPEGScanBlockCost + kJPEGScanSetupCost)) stop();
}

// The marker structure of a JPEG stream from SOI to EOI: every segment inside the data, a
// frame header, at least one scan, and entropy-coded data that ends in a marker.
bool jpegStructureIsSound(std::span<const uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t pos = 2;
    bool frame = false, scan = false;
    while (pos < d.size()) {
        if (d[pos] != 0xFF) return false;
        while (pos < d.size() && d[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= d.size()) return false;
        const uint8_t marker = d[pos++];
        if (marker == 0xD9) return frame && scan;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (pos + 2 > d.size()) return false;
        const size_t length = be16(d.data() + pos);
        if (length < 2 || length > d.size() - pos) return false;
        pos += length;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            frame = true;
        if (marker != 0xDA) continue;
        if (!frame) return false;
        scan = true;
        for (;; ++pos) {  // entropy-coded data up to the next marker
            if (pos + 1 >= d.size()) return false;
            if (d[pos] != 0xFF) continue;
            const uint8_t next = d[pos + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                ++pos;
                continue;
            }
            break;
        }
    }
    return false;
}

// Memory the coefficient buffer of a multi-scan image takes: the whole image's DCT blocks.
uint64_t jpegWholeImageBytes(const jpeg_decompress_struct& cinfo) {
    uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const uint64_t w = (uint64_t(comp.width_in_blocks) + comp.h_samp_factor) /
                           uint64_t(comp.h_samp_factor) * uint64_t(comp.h_samp_factor);
        const uint64_t h = (uint64_t(comp.height_in_blocks) + comp.v_samp_factor) /
                           uint64_t(comp.v_samp_factor) * uint64_t(comp.v_samp_factor);
        bytes += w * h * sizeof(JBLOCK);
    }
    return bytes;
}

uint64_t jpegBlockCount(const jpeg_decompress_struct& cinfo) {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks +=
            uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    return blocks;
}

// A share of the pool, given back when the decoding is over. It lives outside the frame
// that libjpeg's errors jump out of, so that it is always released.
class JPEGMemoryShare {
  public:
    JPEGMemoryShare() = default;
    JPEGMemoryShare(const JPEGMemoryShare&) = delete;
    JPEGMemoryShare& operator=(const JPEGMemoryShare&) = delete;
    ~JPEGMemoryShare() {
        if (bytes_) ImageMemoryPool::shared().release(bytes_);
    }
    void take(size_t bytes) {
        ImageMemoryPool::shared().acquire(bytes);
        bytes_ = bytes;
    }

  private:
    size_t bytes_ = 0;
};

// `row` and `share` belong to the caller, so that nothing here needs unwinding after a
// longjmp.
Decoded decodeJPEG(std::span<const uint8_t> data, std::vector<JSAMPLE>& row, ImageBudget& budget,
                   JPEGMemoryShare& share) {
    jpeg_decompress_struct cinfo;
    JPEGErrors errors;
    JPEGProgress progress;
    progress.budget = &budget;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegErrorExit;
    errors.pub.emit_message = jpegEmitMessage;
    errors.pub.output_message = jpegOutputMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return progress.overBudget ? Decoded::TooLarge : Decoded::NotImage;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = long(kImageDecodeBudget);
    progress.pub.progress_monitor = jpegProgress;
    cinfo.progress = &progress.pub;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::NotImage;
    }
    // Each block's DC difference takes at least one bit of Huffman code in the first DC
    // scan, so data too short for the declared blocks cannot be whole.
    if (!cinfo.arith_code && jpegBlockCount(cinfo) / 8 > data.size()) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::NotImage;
    }
    const bool multiScan = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
    const uint64_t wholeImage = multiScan ? jpegWholeImageBytes(cinfo) : 0;
    if (wholeImage > kJPEGCoefficientMemory) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::TooLarge;
    }
    if (!budget.spend(uint64_t(cinfo.image_width) * cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return Decoded::TooLarge;
    }
    if (multiScan) {
        share.take(size_t(wholeImage));
        cinfo.mem->max_memory_to_use = long(wholeImage + kImageDecodeBudget);
    }
    // The smallest output scale: every coefficient is still entropy-decoded, but only the
    // DC terms are transformed, and the output rows are an eighth of the width.
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Decoded::Image;
}

// ---- GIF --------------------------------------------------------------------------------

struct GIFSource {
    std::span<const uint8_t> data;
    size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GIFSource*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(length, 0)), src->data.size() - src->pos);
    std::memcpy(out, src->data.data() + src->pos, n);
    src->pos += n;
    return int(n);
}

// An LZW code of at least three bits gives at most 4096 pixels.
constexpr uint64_t kMostLZWPixelsPerByte = 4096 * 8 / 3;

// Every frame's pixels are paid from the budget: LZW data codes over a thousand pixels a
// byte, so a few megabytes could otherwise keep the decoder busy for minutes. A frame
// beyond what is left has its data sub-blocks walked, undecoded.
bool walkGIF(GifFileType* gif, ImageBudget& budget) {
    uint64_t frames = 0;
    std::vector<GifPixelType> line;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE: {
                if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
                const int w = gif->Image.Width, h = gif->Image.Height;
                if (w <= 0 || h <= 0) return false;
                if (budget.spend(uint64_t(w) * uint64_t(h))) {
                    line.resize(size_t(w));
                    for (int y = 0; y < h; ++y)
                        if (budget.cancelled() || DGifGetLine(gif, line.data(), w) == GIF_ERROR)
                            return false;
                } else {
                    int codeSize = 0;
                    GifByteType* block = nullptr;
                    uint64_t bytes = 0;
                    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
                    while (block) {
                        bytes += block[0];
                        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
                    }
                    if (uint64_t(w) * uint64_t(h) / kMostLZWPixelsPerByte > bytes) return false;
                }
                ++frames;
                // The reader keeps a record of every frame; drop it so that memory does not
                // grow with the number of frames.
                GifFreeSavedImages(gif);
                gif->ImageCount = 0;
                break;
            }
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
                while (ext)
                    if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
                break;
            }
            case TERMINATE_RECORD_TYPE:
                return frames > 0;
            default:
                return false;
        }
    }
}

// ---- WebP -------------------------------------------------------------------------------

// The RIFF chunks of a WebP file: each inside the RIFF size, which lies inside the data.
bool webpStructureIsSound(std::span<const uint8_t> d) {
    if (d.size() < 20 || !startsWith(d, "RIFF") || !startsWith(d, "WEBP", 8)) return false;
    const uint64_t riffEnd = uint64_t(le32(d.data() + 4)) + 8;
    if (riffEnd > d.size() || riffEnd < 20) return false;
    uint64_t pos = 12;
    bool image = false;
    while (pos < riffEnd) {
        if (riffEnd - pos < 8) return false;
        const uint64_t size = le32(d.data() + pos + 4);
        const bool known =
            startsWith(d, "VP8 ", pos) || startsWith(d, "VP8L", pos) || startsWith(d, "ANMF", pos);
        image = image || known;
        pos += 8;
        if (size > riffEnd - pos) return false;
        pos += size + (size & 1);
    }
    return image && pos <= riffEnd + 1;
}

// ---- BMP --------------------------------------------------------------------------------

// An RLE-coded bitmap: every run inside its row, every row inside the image, the stream
// inside the data and closed by its end-of-bitmap code.
bool bmpRLEIsSound(std::span<const uint8_t> d, uint64_t width, uint64_t height, bool rle4) {
    uint64_t x = 0, y = 0;
    size_t pos = 0;
    while (pos + 2 <= d.size()) {
        const uint8_t count = d[pos], value = d[pos + 1];
        pos += 2;
        if (count > 0) {  // a run of one colour (pair of colours in RLE4)
            x += count;
            if (x > width || y >= height) return false;
            continue;
        }
        switch (value) {
            case 0:  // end of line
                x = 0;
                if (++y > height) return false;
                break;
            case 1:  // end of bitmap
                return true;
            case 2:  // delta
                if (pos + 2 > d.size()) return false;
                x += d[pos];
                y += d[pos + 1];
                pos += 2;
                if (x > width || y >= height) return false;
                break;
            default: {  // `value` pixels given literally, padded to 16 bits
                x += value;
                if (x > width || y >= height) return false;
                size_t bytes = rle4 ? (size_t(value) + 1) / 2 : value;
                bytes += bytes & 1;
                if (bytes > d.size() - pos) return false;
                pos += bytes;
            }
        }
    }
    return false;  // no end-of-bitmap code
}

}  // namespace

bool isDecodableBMP(std::span<const uint8_t> d) {
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return false;
    const uint64_t pixelOffset = le32(d.data() + 10);
    const uint32_t headerSize = le32(d.data() + 14);
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bpp = 0, compression = 0, colorsUsed = 0, paletteEntrySize = 4;
    uint64_t masks = 0;
    if (headerSize == 12) {  // OS/2 core header
        width = le16(d.data() + 18);
        height = le16(d.data() + 20);
        planes = le16(d.data() + 22);
        bpp = le16(d.data() + 24);
        paletteEntrySize = 3;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        if (d.size() < 14 + uint64_t(headerSize)) return false;
        width = int32_t(le32(d.data() + 18));
        height = int32_t(le32(d.data() + 22));
        planes = le16(d.data() + 26);
        bpp = le16(d.data() + 28);
        compression = le32(d.data() + 30);
        colorsUsed = le32(d.data() + 46);
        if (compression == 3 && headerSize == 40) masks = 12;  // masks follow the header
        const bool ok = (compression == 0 && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 ||
                                              bpp == 24 || bpp == 32)) ||
                        (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4) ||
                        (compression == 3 && (bpp == 16 || bpp == 32));
        if (!ok) return false;
    } else {
        return false;
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    if (planes != 1 || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    if (topDown && (compression == 1 || compression == 2)) return false;
    uint64_t paletteEntries = 0;
    if (bpp <= 8) {
        const uint64_t most = uint64_t(1) << bpp;
        if (colorsUsed > most) return false;
        paletteEntries = colorsUsed ? colorsUsed : most;
    }
    const uint64_t tablesEnd =
        14 + uint64_t(headerSize) + masks + paletteEntries * paletteEntrySize;
    if (tablesEnd > pixelOffset || pixelOffset >= d.size()) return false;
    const auto pixels = d.subspan(size_t(pixelOffset));
    if (compression == 1 || compression == 2)
        return bmpRLEIsSound(pixels, uint64_t(width), uint64_t(height), compression == 2);
    const uint64_t stride = (uint64_t(width) * bpp + 31) / 32 * 4;
    return stride * uint64_t(height) <= pixels.size();
}

int MimeTypeFromRawImageData::mimeCodeForData(std::span<const uint8_t> data) {
    if (data.size() < 8) return kUnknown;
    if (std::memcmp(data.data(), png::kSignature, 8) == 0) return kPNG;
    if (data[0] == 0xFF && data[1] == 0xD8) return kJPEG;
    return kUnknown;
}

bool isDecodableJPEG(std::span<const uint8_t> data, ImageBudget& budget) {
    std::vector<JSAMPLE> row;
    JPEGMemoryShare share;
    switch (decodeJPEG(data, row, budget, share)) {
        case Decoded::Image:
            return true;
        case Decoded::TooLarge:
            return jpegStructureIsSound(data);
        default:
            return false;
    }
}

bool isDecodableGIF(std::span<const uint8_t> data, ImageBudget& budget) {
    GIFSource src{data};
    int error = 0;
    GifFileType* gif = DGifOpen(&src, gifRead, &error);
    if (!gif) return false;
    const bool ok = walkGIF(gif, budget);
    DGifCloseFile(gif, &error);
    return ok;
}

bool isDecodableWebP(std::span<const uint8_t> data, ImageBudget& budget) {
    // The decoder sees the RIFF's declared bytes only: whatever follows them (padding of
    // the atom or frame) must not make up for a damaged or short image.
    if (data.size() >= 8)
        data = data.first(
            size_t(std::min<uint64_t>(data.size(), uint64_t(le32(data.data() + 4)) + 8)));
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK) return false;
    if (features.width <= 0 || features.height <= 0) return false;
    const uint64_t pixels = uint64_t(features.width) * uint64_t(features.height);
    // Lossy frames decode macroblock row by macroblock row; lossless images and alpha
    // planes are decoded whole.
    const uint64_t wholeImage = features.format == 2 ? pixels * 4
                                : features.has_alpha ? pixels * 2
                                                     : 0;
    if (features.has_animation || wholeImage > kImageDecodeBudget)
        return webpStructureIsSound(data);
    if (!budget.spend(pixels)) {
        // A lossy frame codes each 16 x 16 macroblock's prediction modes in more than one
        // bit.
        const uint64_t macroblocks =
            (uint64_t(features.width) + 15) / 16 * ((uint64_t(features.height) + 15) / 16);
        return macroblocks / 8 <= data.size() && webpStructureIsSound(data);
    }

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return false;
    const int longest = std::max(features.width, features.height);
    constexpr int kOutputSide = 64;
    config.options.use_scaling = 1;
    config.options.scaled_width = std::max(1, int(int64_t(features.width) * kOutputSide / longest));
    config.options.scaled_height =
        std::max(1, int(int64_t(features.height) * kOutputSide / longest));
    config.options.bypass_filtering = 1;
    config.options.no_fancy_upsampling = 1;
    config.output.colorspace = MODE_RGBA;
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK;
}

namespace {

// The verdicts on recently checked images, shared by every thread: a decoder gives the same
// verdict on the same bytes, so an image seen before needs no second decoding. Images are
// found by a hash of their bytes, and the bytes are kept and compared whole, so that no
// two images can be taken for each other. While one thread decodes an image, the others
// that meet the same bytes (the next tracks of the album) wait for its verdict instead of
// decoding it too; a scan's worker analyses other files meanwhile (workWhileWaiting). Images of a
// few bytes are not kept: they cost next to nothing to check again, and a file of a million
// distinct ones would only push the covers out.
class RecentImages {
  public:
    struct Verdict {
        bool decodable;
        uint64_t pixels;  // the decoding's cost
    };
    static constexpr size_t kSmallestKept = 256;
    static RecentImages& shared() {
        static RecentImages instance;
        return instance;
    }
    // A remembered verdict, or none: then the caller decodes the image and calls finish()
    // with the same `hash` (from hashOf). The bytes of an image met again (the next track's
    // cover) are compared outside the lock, so that workers meeting covers at once do not
    // queue behind each other's comparisons.
    std::optional<Verdict> findOrClaim(std::span<const uint8_t> data, size_t hash) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (auto verdict = findKept(data, hash, lock)) return verdict;
            // Another thread decoding an image of the same hash is waited for; what it
            // remembers is then compared in full as above.
            const bool decoding = std::any_of(inFlight_.begin(), inFlight_.end(), [&](auto& o) {
                return o.hash == hash && o.data.size() == data.size();
            });
            if (!decoding) break;
            // A worker with other files to analyse does one meanwhile, then looks again.
            lock.unlock();
            const bool worked = workWhileWaiting();
            lock.lock();
            if (worked) continue;
            ++waiting_;
            finished_.wait(lock);
            --waiting_;
        }
        inFlight_.push_back({hash, data});
        return std::nullopt;
    }
    // Ends the claim of findOrClaim; remembers the verdict when given.
    void finish(std::span<const uint8_t> data, size_t hash, std::optional<Verdict> verdict) {
        // Copying the bytes in and freeing those let go happen outside the lock.
        const bool keep = verdict && data.size() <= kLargestKept;
        std::list<Entry> entry;
        if (keep)
            entry.push_back({std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end()),
                             hash, *verdict});
        std::list<Entry> dropped;
        bool waited;
        {
            std::lock_guard lock(mutex_);
            inFlight_.erase(std::find_if(inFlight_.begin(), inFlight_.end(),
                                         [&](auto& o) { return o.data.data() == data.data(); }));
            if (keep) {
                while (!entries_.empty() &&
                       (kept_ + data.size() > kMostKept || entries_.size() >= kMostEntries))
                    drop(std::prev(entries_.end()), dropped);
                index_.emplace(hash, entry.begin());
                entries_.splice(entries_.begin(), entry);
                kept_ += data.size();
            }
            waited = waiting_ > 0;
        }
        if (waited) finished_.notify_all();
    }
    // A hash of the size and of samples spread over the bytes (their last ones among them):
    // enough to tell covers apart, at the cost of a few cache lines rather than a read of
    // the whole image (which was a seventh of a scan's time); two images that differ only
    // between the samples are still told apart by the comparison of their bytes.
    static size_t hashOf(std::span<const uint8_t> data) {
        constexpr size_t kSamples = 64, kSample = 16, kTail = 64;
        uint8_t picked[kSamples * kSample + kTail + sizeof(size_t)];
        size_t n = 0;
        const size_t size = data.size();
        std::memcpy(picked, &size, sizeof size);
        n += sizeof size;
        if (size <= sizeof picked - n) {
            std::memcpy(picked + n, data.data(), size);
            n += size;
        } else {
            const size_t stride = (size - kTail) / kSamples;
            for (size_t i = 0; i < kSamples; ++i, n += kSample)
                std::memcpy(picked + n, data.data() + i * stride, kSample);
            std::memcpy(picked + n, data.data() + size - kTail, kTail);
            n += kTail;
        }
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(picked), n));
    }

  private:
    struct Entry {
        // Shared, so that a comparison made outside the lock keeps the bytes alive while
        // another thread drops the entry.
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        size_t hash;
        Verdict verdict;
    };
    struct Claim {
        size_t hash;
        std::span<const uint8_t> data;
    };
    // The verdict on the kept image of these bytes, if any. Called and returning with
    // `lock` held; it is let go while the bytes are compared.
    std::optional<Verdict> findKept(std::span<const uint8_t> data, size_t hash,
                                    std::unique_lock<std::mutex>& lock) {
        std::vector<std::pair<std::shared_ptr<const std::vector<uint8_t>>, Verdict>> kept;
        const auto [first, last] = index_.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (it->second->bytes->size() == data.size())
                kept.emplace_back(it->second->bytes, it->second->verdict);
        if (kept.empty()) return std::nullopt;
        lock.unlock();
        const auto match =
            std::find_if(kept.begin(), kept.end(), [&](auto& k) { return same(*k.first, data); });
        lock.lock();
        if (match == kept.end()) return std::nullopt;
        // Most recent first, if it is still kept.
        const auto [from, to] = index_.equal_range(hash);
        for (auto it = from; it != to; ++it)
            if (it->second->bytes == match->first)
                entries_.splice(entries_.begin(), entries_, it->second);
        return match->second;
    }
    static bool same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
    // Moves the entry out to `dropped`, to be freed outside the lock.
    void drop(std::list<Entry>::iterator entry, std::list<Entry>& dropped) {
        const auto [first, last] = index_.equal_range(entry->hash);
        index_.erase(std::find_if(first, last, [&](auto& e) { return e.second == entry; }));
        kept_ -= entry->bytes->size();
        dropped.splice(dropped.end(), entries_, entry);
    }
    static constexpr size_t kMostKept = size_t(4) << 20, kLargestKept = size_t(2) << 20;
    static constexpr size_t kMostEntries = 64;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::list<Entry> entries_;  // most recent first
    std::unordered_multimap<size_t, std::list<Entry>::iterator> index_;
    size_t kept_ = 0;
    std::vector<Claim> inFlight_;  // images being decoded now
    size_t waiting_ = 0;           // threads waiting for one of them
};

bool decodeAnyFormat(std::span<const uint8_t> data, ImageBudget& budget) {
    if (data.size() >= 8 && std::memcmp(data.data(), png::kSignature, 8) == 0)
        return isDecodablePNG(data, budget);
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return isDecodableJPEG(data, budget);
    if (startsWith(data, "GIF87a") || startsWith(data, "GIF89a"))
        return isDecodableGIF(data, budget);
    if (startsWith(data, "RIFF") && startsWith(data, "WEBP", 8))
        return isDecodableWebP(data, budget);
    if (startsWith(data, "BM")) return isDecodableBMP(data);
    return false;
}

}  // namespace

bool isDecodableImage(std::span<const uint8_t> data) {
    ImageBudget budget;
    return isDecodableImage(data, budget);
}

bool isDecodableImage(std::span<const uint8_t> data, ImageBudget& budget) {
    if (data.size() < RecentImages::kSmallestKept) return decodeAnyFormat(data, budget);
    RecentImages& recent = RecentImages::shared();
    const size_t hash = RecentImages::hashOf(data);
    const auto seen = recent.findOrClaim(data, hash);
    if (seen && seen->pixels <= budget.left()) {
        budget.spend(seen->pixels);
        return seen->decodable;
    }
    // Decoded against what is left (a remembered verdict may have taken more); the verdict
    // is remembered only when what was left was enough.
    ImageBudget trial = budget.part();
    const bool decodable = decodeAnyFormat(data, trial);
    const uint64_t pixels = budget.left() - trial.left();
    budget.settle(trial);
    if (!seen) {
        recent.finish(data, hash,
                      trial.refused() ? std::nullopt
                                      : std::optional<RecentImages::Verdict>(
                                            RecentImages::Verdict{decodable, pixels}));
    }
    return decodable;
}

}  // namespace vellicor
