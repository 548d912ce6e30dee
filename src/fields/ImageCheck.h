// The artwork check: whether bytes form an image that a player can show, and the image
// signature sniffer behind the MIME type checks.
#pragma once

#include <atomic>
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
// needs more to be decoded (lossless or alpha WebP, animated WebP) only have their
// container structure checked.
inline constexpr size_t kImageDecodeBudget = size_t(8) << 20;

// The most memory one image's whole-image buffers may take while it is decoded, and the
// share of the image pool (ImageCheckPool.h) a decoder takes for them: one share for each
// online processor, which bounds them whatever the number of workers.
inline constexpr size_t kImageShare = size_t(32) << 20;

// The most memory the coefficient buffers of a multi-scan (progressive) JPEG image may
// take: enough for a 2400 x 2400 image with the usual 4:2:0 chroma (17 MB) or a 3000 x 3000
// one; an image that needs more only has its marker structure checked.
inline constexpr size_t kJPEGCoefficientMemory = kImageShare;

// The decoding work that the images of one file may cost, counted in pixels decoded
// (every frame of a GIF, every pass of an interlaced PNG, every scan of a progressive
// JPEG): about two seconds at most, whatever the number of images. An image beyond what is
// left only has its structure checked (its chunks, markers or blocks), as one too large to
// decode does: running out is no fault of the image. Covers come nowhere near it.
// The decoders also stop when the scan is cancelled (`cancelled`, if given, set), which
// ends the budget at once.
class ImageBudget {
  public:
    static constexpr uint64_t kPixelsPerFile = 100'000'000;
    explicit ImageBudget(uint64_t pixels = kPixelsPerFile,
                         const std::atomic<bool>* cancel = nullptr)
        : left_(pixels), cancel_(cancel) {}
    // Takes `pixels` from what is left; false, taking nothing, when not that much is left
    // or the scan is cancelled.
    bool spend(uint64_t pixels) {
        if (pixels > left_ || cancelled()) {
            refused_ = true;
            return false;
        }
        left_ -= pixels;
        return true;
    }
    uint64_t left() const { return left_; }
    // Whether a spend has been refused: a verdict reached then depends on what was left.
    bool refused() const { return refused_; }
    // Whether the scan is cancelled; once it has said so, the budget is refused (a verdict
    // reached then means nothing).
    bool cancelled() {
        if (!cancel_ || !cancel_->load(std::memory_order_relaxed)) return false;
        refused_ = true;
        return true;
    }
    // A budget of what is left, for one decoding whose cost is settled afterwards.
    ImageBudget part() const { return ImageBudget(left_, cancel_); }
    // Takes what `part`, made by part(), spent, and whatever stopped it.
    void settle(const ImageBudget& part) {
        left_ = part.left_ < left_ ? part.left_ : left_;
        refused_ = refused_ || part.refused_;
    }

  private:
    uint64_t left_;
    const std::atomic<bool>* cancel_;
    bool refused_ = false;
};

// Whether the bytes are a whole JPEG, PNG, GIF, WebP or BMP image: all of the image data
// is decoded (row by row, or at a reduced output scale; a plain PNG's rows are inflated and
// their filter types checked, as libpng's decoding would find them, see ImageCheckPNG.h),
// so that truncated or corrupt data is refused, with memory bounded whatever dimensions the
// file declares. A BMP, being
// uncompressed or run-length coded, has its headers, tables and pixel data checked.
// The decoding is paid from `budget`, which one file's images share. The verdicts on the
// last few images are remembered (the tracks of an album carry the same cover), so the
// same bytes are decoded again only when the budget left might change the verdict.
bool isDecodableImage(std::span<const uint8_t> data, ImageBudget& budget);
// The same with a budget of its own.
bool isDecodableImage(std::span<const uint8_t> data);

// The decoders behind it, one per format, each given data of its format.
bool isDecodableJPEG(std::span<const uint8_t> data, ImageBudget& budget);
bool isDecodablePNG(std::span<const uint8_t> data, ImageBudget& budget);
bool isDecodableGIF(std::span<const uint8_t> data, ImageBudget& budget);
bool isDecodableWebP(std::span<const uint8_t> data, ImageBudget& budget);
bool isDecodableBMP(std::span<const uint8_t> data);

}  // namespace vellicor
