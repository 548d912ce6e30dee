// An open file with a current position. Every operation turns a failure of the
// underlying system call into a plain result (none, false or 0): nothing throws.
// Reads use pread. Small reads are served from a read-ahead buffer refilled by one pread,
// so walking headers and atoms costs a handful of system calls; large reads go straight
// to the file. Either way a read delivers exactly the range asked for or nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/ByteOrder.h"

namespace vellicor {

class ContentDigest;

using Bytes = std::vector<uint8_t>;

class FileHandle {
  public:
    // The result of spanForMarker when the marker is not found.
    static constexpr uint64_t kNotFound = UINT64_MAX;

    // Opens for reading; on failure returns none and sets `error` to the system's text.
    static std::optional<FileHandle> openForReading(const std::string& path, std::string* error);
    // Opens an existing file for writing (the log file).
    static std::optional<FileHandle> openForWriting(const std::string& path);
    // Takes ownership of an open descriptor (standard output as the log).
    static FileHandle adopt(int fd);

    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Exactly `length` bytes at `offset`, or none; the position moves past them.
    std::optional<Bytes> readDataAtOffset(uint64_t offset, uint64_t length);
    // Exactly `length` bytes from the current position, or none.
    std::optional<Bytes> readDataSize(uint64_t length);
    // Reads exactly out.size() bytes at `offset` into `out`; false on a short read.
    bool readInto(uint64_t offset, std::span<uint8_t> out);
    // readInto for a walk with a window of its own: however short the read, it fills no
    // read-ahead window (that would read the bytes around it, which the walk holds).
    bool readThrough(uint64_t offset, std::span<uint8_t> out);
    bool seekToOffset(uint64_t offset);
    // Moves to the end and returns the size (for reading, the size at the open); 0 on
    // failure.
    uint64_t seekToEnd();
    // Where the hole of a sparse file that holds `offset` ends (its bytes read as zeros,
    // so a walk need not read them): `offset` itself when no hole holds it, when the
    // system cannot say, or when the reads feed a digest, which must see those bytes.
    uint64_t holeEnd(uint64_t offset);
    // The modification time of a file opened for reading, from the status taken at the open.
    std::optional<std::time_t> modifiedAtOpen() const;
    uint64_t position() const { return position_; }
    // The bytes a marker search reads at once.
    static constexpr uint64_t kMarkerWindow = 10240;
    // First offset of `marker` wholly inside [start, stop), read in kMarkerWindow-byte windows
    // overlapping by marker.size() - 1 bytes; kNotFound otherwise.
    uint64_t spanForMarker(std::span<const uint8_t> marker, uint64_t start, uint64_t stop);
    // Last offset of a record of `recordLength` bytes that begins with `marker` and lies
    // wholly inside [start, stop), searched backwards from `stop` in windows of
    // kMarkerWindow bytes overlapping by recordLength; kNotFound otherwise. The first read
    // takes one window, each later one twice as many as the one before, up to
    // kBackWindowsPerRead; should such a read fail, its windows are read one by one, and a
    // window that cannot be read ends the search with its start in `readError` (if given).
    uint64_t spanBackForMarker(std::span<const uint8_t> marker, uint64_t recordLength,
                               uint64_t start, uint64_t stop, uint64_t* readError = nullptr);
    static constexpr uint64_t kBackWindowsPerRead = 100;
    bool closeTheFile();

    // Write side, used for the log file only.
    bool truncateFileAtOfs(uint64_t offset);
    bool writeDataObj(std::span<const uint8_t> bytes);
    bool synchronize();

    // Keeps the `length` bytes from `start` that a walk read into `bytes`, in place of the
    // ones kept before, for reads until the file is closed.
    void keepWindow(uint64_t start, Bytes&& bytes, size_t length);

    bool isOpen() const { return fd_ >= 0; }
    // The descriptor, for the checks and the lock the log takes on what it opened.
    int descriptor() const { return fd_; }

    // Every read fails once `cancelled` (the scan's cancel flag) is set, so that a walk
    // through a large file stops at its next read; so does the digest's reading of the rest.
    void stopReadingWhen(const std::atomic<bool>* cancelled) { cancel_ = cancelled; }

    // Feeds the file's bytes, in order, to `digest` as reads pass over them: a read beyond
    // the bytes fed so far first feeds the gap before it (within the digest's allowance,
    // see ContentDigest::setFillsEveryGap); bytes read again are fed once. A window filled
    // before the tap counts as read when a read is first served from it, as a refill would.
    // Without `fillGaps` only reads that continue the bytes fed so far feed it (an
    // analysis that reads ahead and back), until fillDigestGaps.
    void tapDigest(ContentDigest* digest, bool fillGaps = true);
    // From now on a read beyond the bytes fed fills the gap, the allowance counted from here.
    void fillDigestGaps() {
        fillGaps_ = true;
        gapsFed_ = 0;
    }
    // Feeds the rest of the file; false when a read on the way failed (the digest is then
    // of no use).
    bool finishDigest();

  private:
    // Bytes of the file from `start`, `length` of them.
    struct Window {
        Bytes bytes;
        uint64_t start = 0;
        size_t length = 0;
        bool fed = false;  // passed to the digest tapped now
        bool holds(uint64_t offset, size_t size) const {
            return offset >= start && fitsIn(offset - start, size, length);
        }
        uint64_t end() const { return start + length; }
    };

    explicit FileHandle(int fd) : fd_(fd) {}
    bool stopped() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    // readInto, with small reads through a read-ahead window when `mayBuffer`.
    bool read(uint64_t offset, std::span<uint8_t> out, bool mayBuffer);
    // The window that holds [offset, offset + size), if one does.
    Window* windowHolding(uint64_t offset, size_t size);
    // Copies the range out of `window`, which holds it.
    void copyOut(Window& window, uint64_t offset, std::span<uint8_t> out);
    // Copies [offset, offset + out.size()) out of a read-ahead window, refilling one when
    // neither holds the range; false when the file does not hold the whole range.
    bool readBuffered(uint64_t offset, std::span<uint8_t> out);
    // A read too large for the windows: what a window holds of its first or last bytes is
    // copied from there, the rest read from the file.
    bool readDirect(uint64_t offset, std::span<uint8_t> out);
    // The digest's part of bytes read at `offset`; false when they were left out (beyond a
    // gap not filled).
    bool passed(uint64_t offset, const uint8_t* data, size_t size);
    // Feeds the bytes from the last one fed up to `offset`, from the windows where they
    // hold them; false when they cannot be read.
    bool feedDigestTo(uint64_t offset);

    int fd_ = -1;
    uint64_t position_ = 0;
    // Size of a file opened for reading, which bounds every read before anything is
    // allocated for it; the largest value for the write side.
    uint64_t sizeAtOpen_ = UINT64_MAX;
    std::time_t modifiedAtOpen_ = 0;
    // The read-ahead windows: two wherever the reads go (the one used less recently is
    // refilled, so that a walk between two places, an atom tree and the tables it points
    // to, reads each once), and one that ends at the end of the file for the footers, so
    // that reading them and the headers in turn reads each once.
    // And the last window of a walk through the file, handed back when the walk ended
    // (keepWindow), so that a check that walks the same bytes next does not read them again.
    static constexpr size_t kTail = 2;
    static constexpr size_t kKept = 3;
    std::array<Window, 4> windows_;
    size_t nextHead_ = 0;              // the head window a refill takes
    ContentDigest* digest_ = nullptr;  // not owned
    uint64_t digested_ = 0;            // the bytes before this offset have been fed
    uint64_t gapsFed_ = 0;             // of them, read by the digest itself
    bool digestFailed_ = false;
    bool fillGaps_ = true;
    const std::atomic<bool>* cancel_ = nullptr;  // not owned
};

}  // namespace vellicor
