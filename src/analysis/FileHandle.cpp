#include "analysis/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "analysis/ContentDigest.h"

namespace vellicor {

namespace {

constexpr uint64_t kMaxOffset = uint64_t(std::numeric_limits<off_t>::max());

// One refill of the read-ahead buffer; reads longer than a quarter of it bypass it, so
// that a large region is not copied twice.
constexpr size_t kReadAhead = size_t(16) << 10;
constexpr size_t kLargestBufferedRead = kReadAhead / 4;

// Reads up to `size` bytes, stopping early only at the end of the file; -1 on an error.
ssize_t preadSome(int fd, uint8_t* out, size_t size, uint64_t offset) {
    size_t got = 0;
    while (got < size) {
        if (offset + got > kMaxOffset) return -1;
        ssize_t n = ::pread(fd, out + got, size - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return ssize_t(got);
}

// Reads exactly `size` bytes; false at an error or an end of file before them.
bool preadAll(int fd, uint8_t* out, size_t size, uint64_t offset) {
    const ssize_t n = preadSome(fd, out, size, offset);
    return n >= 0 && size_t(n) == size;
}

}  // namespace

std::optional<FileHandle> FileHandle::openForReading(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps a FIFO from blocking the open; callers only hand regular files here,
    // but the check happens on the open descriptor so a swapped file cannot slip through.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int openError = errno;
        // A socket cannot be opened at all; it is as much not a regular file as a FIFO is.
        struct stat st {};
        const bool special =
            ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
        if (error) *error = special ? "The item is not a regular file" : std::strerror(openError);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error =
                S_ISDIR(st.st_mode) ? "The item is a folder" : "The item is not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    // O_NONBLOCK stays set: it has no effect on reads of a regular file, and clearing it
    // would cost two more system calls for every file.
    FileHandle handle(fd);
    handle.sizeAtOpen_ = uint64_t(st.st_size);
    handle.modifiedAtOpen_ = st.st_mtime;
    return handle;
}

std::optional<FileHandle> FileHandle::openForWriting(const std::string& path) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of hanging the open.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return FileHandle(fd);
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(other.fd_),
      position_(other.position_),
      sizeAtOpen_(other.sizeAtOpen_),
      modifiedAtOpen_(other.modifiedAtOpen_),
      windows_(std::move(other.windows_)),
      nextHead_(other.nextHead_),
      digest_(other.digest_),
      digested_(other.digested_),
      gapsFed_(other.gapsFed_),
      digestFailed_(other.digestFailed_),
      fillGaps_(other.fillGaps_),
      cancel_(other.cancel_) {
    other.fd_ = -1;
    other.digest_ = nullptr;
    for (Window& window : other.windows_) window.length = 0;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        closeTheFile();
        fd_ = other.fd_;
        position_ = other.position_;
        sizeAtOpen_ = other.sizeAtOpen_;
        modifiedAtOpen_ = other.modifiedAtOpen_;
        windows_ = std::move(other.windows_);
        nextHead_ = other.nextHead_;
        digest_ = other.digest_;
        digested_ = other.digested_;
        gapsFed_ = other.gapsFed_;
        digestFailed_ = other.digestFailed_;
        fillGaps_ = other.fillGaps_;
        cancel_ = other.cancel_;
        other.fd_ = -1;
        other.digest_ = nullptr;
        for (Window& window : other.windows_) window.length = 0;
    }
    return *this;
}

FileHandle::~FileHandle() {
    closeTheFile();
}

bool FileHandle::readInto(uint64_t offset, std::span<uint8_t> out) {
    return read(offset, out, true);
}

bool FileHandle::readThrough(uint64_t offset, std::span<uint8_t> out) {
    return read(offset, out, false);
}

bool FileHandle::read(uint64_t offset, std::span<uint8_t> out, bool mayBuffer) {
    if (fd_ < 0 || stopped()) return false;
    position_ = offset;
    bool ok = true;
    if (Window* window = out.empty() ? nullptr : windowHolding(offset, out.size()))
        copyOut(*window, offset, out);
    else if (mayBuffer && !out.empty() && out.size() <= kLargestBufferedRead)
        ok = readBuffered(offset, out);
    else
        ok = readDirect(offset, out);
    if (!ok) return false;
    position_ = offset + out.size();
    return true;
}

FileHandle::Window* FileHandle::windowHolding(uint64_t offset, size_t size) {
    for (size_t i = 0; i < windows_.size(); ++i) {
        Window& window = windows_[i];
        if (window.length == 0 || !window.holds(offset, size)) continue;
        if (i < kTail) nextHead_ = 1 - i;
        return &window;
    }
    return nullptr;
}

void FileHandle::copyOut(Window& window, uint64_t offset, std::span<uint8_t> out) {
    if (digest_ && !window.fed)
        window.fed = passed(window.start, window.bytes.data(), window.length);
    std::memcpy(out.data(), window.bytes.data() + (offset - window.start), out.size());
}

void FileHandle::keepWindow(uint64_t start, Bytes&& bytes, size_t length) {
    Window& kept = windows_[kKept];
    kept.bytes = std::move(bytes);
    kept.start = start;
    kept.length = std::min(length, kept.bytes.size());
    kept.fed = false;
}

bool FileHandle::readDirect(uint64_t offset, std::span<uint8_t> out) {
    // What a window holds of the first or the last bytes (the end of a file that a check
    // reads after the footers filled the window there) is copied, not read again.
    const uint64_t last = offset + out.size();
    Window* head = nullptr;
    Window* tail = nullptr;
    for (Window& window : windows_) {
        if (window.length == 0) continue;
        if (!head && window.start <= offset && window.end() > offset && window.end() < last)
            head = &window;
        else if (!tail && window.start > offset && window.start < last && window.end() >= last)
            tail = &window;
    }
    const size_t from = head ? size_t(head->end() - offset) : 0;
    size_t to = tail ? size_t(tail->start - offset) : out.size();
    if (to < from) to = from;  // the two windows meet: nothing between them to read
    if (head) copyOut(*head, offset, out.first(from));
    if (to > from) {
        if (!preadAll(fd_, out.data() + from, to - from, offset + from)) return false;
        if (digest_) passed(offset + from, out.data() + from, to - from);
    }
    if (tail) copyOut(*tail, offset + to, out.subspan(to));
    return true;
}

bool FileHandle::readBuffered(uint64_t offset, std::span<uint8_t> out) {
    // Near the end of the file the window ends at the end, so that the footers an analyser
    // reads backwards from there (ID3v1, APE, Lyrics) share one fill, and it is a window of
    // its own, so that the header reads in between do not make it be read again.
    const bool nearEnd =
        sizeAtOpen_ != UINT64_MAX && sizeAtOpen_ >= offset && sizeAtOpen_ - offset < kReadAhead;
    Window& window = windows_[nearEnd ? kTail : nextHead_];
    if (!nearEnd) nextHead_ = 1 - nextHead_;
    uint64_t start = offset;
    if (nearEnd) start = sizeAtOpen_ > kReadAhead ? sizeAtOpen_ - kReadAhead : 0;
    // A fill that reaches the end of the file stops there: one read, not a second one
    // that only finds the end.
    size_t fill = kReadAhead;
    if (sizeAtOpen_ != UINT64_MAX && sizeAtOpen_ > start && sizeAtOpen_ - start < fill)
        fill = size_t(sizeAtOpen_ - start);
    window.bytes.resize(kReadAhead);
    window.length = 0;
    const ssize_t n = preadSome(fd_, window.bytes.data(), fill, start);
    if (n < 0) return false;
    window.start = start;
    window.length = size_t(n);
    window.fed = digest_ && passed(start, window.bytes.data(), window.length);
    if (!window.holds(offset, out.size())) return false;
    std::memcpy(out.data(), window.bytes.data() + (offset - start), out.size());
    return true;
}

std::optional<Bytes> FileHandle::readDataAtOffset(uint64_t offset, uint64_t length) {
    if (fd_ < 0) return std::nullopt;
    // A length larger than the file can hold is a short read: refuse it before allocating.
    const uint64_t size = sizeAtOpen_;
    // Nothing asked for is exactly delivered wherever the position can be set, past the end too.
    if (length == 0) return seekToOffset(offset) ? std::optional<Bytes>(Bytes{}) : std::nullopt;
    if (!fitsIn(offset, length, size)) {
        position_ = std::min(offset, size);
        return std::nullopt;
    }
    Bytes data(length);
    if (!readInto(offset, data)) return std::nullopt;
    return data;
}

std::optional<Bytes> FileHandle::readDataSize(uint64_t length) {
    return readDataAtOffset(position_, length);
}

bool FileHandle::seekToOffset(uint64_t offset) {
    if (fd_ < 0 || offset > kMaxOffset) return false;
    // Reads are positioned; the kernel's position matters for the write side only.
    const bool writeSide = sizeAtOpen_ == UINT64_MAX;
    if (writeSide && ::lseek(fd_, off_t(offset), SEEK_SET) < 0) return false;
    position_ = offset;
    return true;
}

uint64_t FileHandle::seekToEnd() {
    if (fd_ < 0) return 0;
    // The read side knows its size from the open.
    if (sizeAtOpen_ != UINT64_MAX) {
        position_ = sizeAtOpen_;
        return position_;
    }
    off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return 0;
    position_ = uint64_t(end);
    return position_;
}

uint64_t FileHandle::holeEnd(uint64_t offset) {
    if (fd_ < 0 || sizeAtOpen_ == UINT64_MAX || offset >= sizeAtOpen_ || stopped() ||
        (digest_ && !digestFailed_))
        return offset;
    const off_t data = ::lseek(fd_, off_t(offset), SEEK_DATA);
    if (data >= 0) return std::min(std::max(uint64_t(data), offset), sizeAtOpen_);
    if (errno != ENXIO) return offset;
    // No data from `offset` on: a hole to the end, as far as the file still reaches.
    struct stat now;
    if (::fstat(fd_, &now) != 0) return offset;
    return std::max(offset, std::min(uint64_t(now.st_size), sizeAtOpen_));
}

std::optional<std::time_t> FileHandle::modifiedAtOpen() const {
    if (sizeAtOpen_ == UINT64_MAX) return std::nullopt;
    return modifiedAtOpen_;
}

uint64_t FileHandle::spanForMarker(std::span<const uint8_t> marker, uint64_t start, uint64_t stop) {
    const uint64_t m = marker.size();
    if (m == 0) return kNotFound;
    uint64_t window = kMarkerWindow;
    Bytes buffer;
    for (uint64_t p = start;;) {
        if (!fitsIn(p, m, stop)) return kNotFound;
        if (stop - p < window) {
            window = stop - p;
            if (window < m) return kNotFound;
        }
        buffer.resize(window);
        if (!readInto(p, buffer)) return kNotFound;
        auto hit = std::search(buffer.begin(), buffer.end(), marker.begin(), marker.end());
        if (hit != buffer.end()) return p + uint64_t(hit - buffer.begin());
        p += window - m + 1;
    }
}

namespace {

// The offset of the last `marker` in `bytes` followed by the rest of a record of
// `recordLength` bytes inside them.
std::optional<uint64_t> lastRecord(std::span<const uint8_t> bytes, std::span<const uint8_t> marker,
                                   uint64_t recordLength) {
    if (bytes.size() < recordLength) return std::nullopt;
    for (uint64_t reach = bytes.size() - recordLength + 1; reach > 0;) {
        const void* first = memrchr(bytes.data(), marker[0], reach);
        if (!first) return std::nullopt;
        const uint64_t at = uint64_t(static_cast<const uint8_t*>(first) - bytes.data());
        if (std::memcmp(bytes.data() + at, marker.data(), marker.size()) == 0) return at;
        reach = at;
    }
    return std::nullopt;
}

}  // namespace

uint64_t FileHandle::spanBackForMarker(std::span<const uint8_t> marker, uint64_t recordLength,
                                       uint64_t start, uint64_t stop, uint64_t* readError) {
    if (marker.empty() || recordLength < marker.size() || recordLength >= kMarkerWindow ||
        stop <= start)
        return kNotFound;
    struct Stretch {
        uint64_t start;
        uint64_t length;
    };
    std::vector<Stretch> windows;
    Bytes region, single;
    for (uint64_t end = stop, perRead = 1;; perRead = std::min(perRead * 2, kBackWindowsPerRead)) {
        windows.clear();
        for (uint64_t e = end; windows.size() < perRead;) {
            const uint64_t from = e - start >= kMarkerWindow ? e - kMarkerWindow : start;
            windows.push_back({from, e - from});
            if (e - from != kMarkerWindow) break;
            e = from + recordLength;
        }
        const uint64_t regionStart = windows.back().start;
        region.resize(end - regionStart);
        const bool haveRegion = readInto(regionStart, region);
        for (const Stretch& w : windows) {
            if (w.length < recordLength) return kNotFound;
            std::span<const uint8_t> bytes(region.data() + (w.start - regionStart), w.length);
            if (!haveRegion) {
                single.resize(w.length);
                if (!readInto(w.start, single)) {
                    if (readError) *readError = w.start;
                    return kNotFound;
                }
                bytes = single;
            }
            if (auto at = lastRecord(bytes, marker, recordLength)) return w.start + *at;
            if (w.length != kMarkerWindow) return kNotFound;
            end = w.start + recordLength;
        }
    }
}

void FileHandle::tapDigest(ContentDigest* digest, bool fillGaps) {
    digest_ = digest;
    digested_ = 0;
    gapsFed_ = 0;
    digestFailed_ = false;
    fillGaps_ = fillGaps;
    for (Window& window : windows_) window.fed = false;
}

bool FileHandle::passed(uint64_t offset, const uint8_t* data, size_t size) {
    if (digestFailed_ || offset + size <= digested_) return true;
    if (offset > digested_ && !(fillGaps_ && feedDigestTo(offset))) return false;
    const size_t skip = size_t(digested_ - offset);
    digest_->update(data + skip, size - skip);
    digested_ = offset + size;
    return true;
}

bool FileHandle::feedDigestTo(uint64_t offset) {
    if (offset <= digested_) return true;
    if (!digest_->fillsEveryGap()) {
        const uint64_t allowance =
            std::max<uint64_t>(uint64_t(1) << 20, sizeAtOpen_ == UINT64_MAX ? 0 : sizeAtOpen_ / 4);
        if (offset - digested_ > allowance - std::min(allowance, gapsFed_)) {
            digestFailed_ = true;
            return false;
        }
        gapsFed_ += offset - digested_;
    }
    Bytes chunk;
    while (digested_ < offset) {
        if (stopped()) {
            digestFailed_ = true;
            return false;
        }
        // Bytes a window holds are taken from it; the rest is read up to the next window.
        uint64_t stop = std::min(offset, digested_ + (uint64_t(1) << 20));
        const Window* held = nullptr;
        for (const Window& window : windows_) {
            if (window.length == 0) continue;
            if (window.start <= digested_ && window.end() > digested_)
                held = &window;
            else if (window.start > digested_)
                stop = std::min(stop, window.start);
        }
        if (held) {
            const uint64_t end = std::min(offset, held->end());
            digest_->update(held->bytes.data() + (digested_ - held->start),
                            size_t(end - digested_));
            digested_ = end;
            continue;
        }
        chunk.resize(size_t(stop - digested_));
        if (!preadAll(fd_, chunk.data(), chunk.size(), digested_)) {
            digestFailed_ = true;
            return false;
        }
        digest_->update(chunk.data(), chunk.size());
        digested_ += chunk.size();
    }
    return true;
}

bool FileHandle::finishDigest() {
    if (!digest_ || fd_ < 0 || digestFailed_ || sizeAtOpen_ == UINT64_MAX) return false;
    if (!feedDigestTo(sizeAtOpen_)) return false;
    // Nothing beyond the size the file had when it was opened: a file that grew meanwhile
    // has no digest of one state.
    uint8_t extra;
    return digested_ == sizeAtOpen_ && preadSome(fd_, &extra, 1, sizeAtOpen_) == 0;
}

bool FileHandle::closeTheFile() {
    if (fd_ < 0) return false;
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

bool FileHandle::truncateFileAtOfs(uint64_t offset) {
    if (fd_ < 0 || offset > kMaxOffset) return false;
    if (::ftruncate(fd_, off_t(offset)) != 0) return false;
    if (::lseek(fd_, off_t(offset), SEEK_SET) < 0) return false;
    position_ = offset;
    return true;
}

bool FileHandle::writeDataObj(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write(), not pwrite(): the log may be a pipe (standard output).
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= size_t(n);
        position_ += uint64_t(n);
    }
    return true;
}

bool FileHandle::synchronize() {
    if (fd_ < 0) return false;
    if (::fsync(fd_) == 0) return true;
    // A pipe or terminal holds nothing to force to a device.
    return errno == EINVAL || errno == EROFS;
}

FileHandle FileHandle::adopt(int fd) {
    return FileHandle(fd);
}

}  // namespace vellicor
