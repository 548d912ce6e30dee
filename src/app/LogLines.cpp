/*
 * Serves a log line by line while holding only offsets and a small cache. One pass in open records
 * the line starts, the count and the longest length, then stamps them with the file's version.
 * After that, line splits a row into a stretch and an index, and loadStretch refills the
 * one-stretch cache once the version still agrees. Searching goes through line as well, so it
 * moves the same cache and meets the same empty rows when the file has changed.
 */
#include "app/LogLines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vellicor::app {

namespace {

// A line as shown: decoded on its own, a carriage return before the line feed dropped.
QString decodeLine(QByteArray& bytes) {
    if (bytes.endsWith('\r')) bytes.chop(1);
    return QString::fromUtf8(bytes);  // every ill-formed sequence becomes U+FFFD
}

}  // namespace

bool LogLines::open(const QString& path) {
    clear();
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::ReadOnly)) return clearAndFail();
    std::vector<int64_t> starts{0};
    int64_t offset = 0, lineStart = 0, lines = 0, longest = 0;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file_->read(chunk.data(), chunk.size());
        if (n < 0) return clearAndFail();
        if (n == 0) break;
        const char* base = chunk.constData();
        for (const char* p = base;
             const void* found = std::memchr(p, '\n', size_t(base + n - p));) {
            const char* lineFeed = static_cast<const char*>(found);
            // Offset in the file, not in the chunk, so a line that spans two chunks is still
            // measured whole. The length taken from it leaves out the line feed.
            const int64_t next = offset + (lineFeed - base) + 1;
            longest = std::max(longest, next - 1 - lineStart);
            if (++lines % kStride == 0) starts.push_back(next);
            lineStart = next;
            p = lineFeed + 1;
        }
        offset += n;
    }
    if (offset > lineStart) {  // a last line without its line feed
        ++lines;
        longest = std::max(longest, offset - lineStart);
    }
    starts.resize(size_t((lines + kStride - 1) / kStride));
    // The lines found are those of the file as it is now.
    const std::optional<Version> opened = version();
    if (!opened) return clearAndFail();
    opened_ = *opened;
    starts_ = std::move(starts);
    count_ = lines;
    longest_ = std::min(longest, kMaxLineBytes);
    return true;
}

void LogLines::clear() {
    file_.reset();
    starts_ = {};
    count_ = longest_ = 0;
    opened_ = {};
    changed_ = false;
    cachedStretch_ = -1;
    cached_.clear();
}

// Asks the open handle, not the path. An empty result compares unequal to opened_, so loadStretch
// takes a failed fstat for a change.
std::optional<LogLines::Version> LogLines::version() const {
    struct stat st {};
    if (!file_ || ::fstat(file_->handle(), &st) != 0) return std::nullopt;
    return Version{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                   int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)};
}

void LogLines::loadStretch(int64_t stretch) {
    // Set before anything can fail: a stretch that could not be read stays cached as it is, and
    // line does not retry it for each row.
    cachedStretch_ = stretch;
    cached_.clear();
    // The offsets found no longer hold once the file has been written: nothing is shown
    // rather than the new text cut at the old lines.
    if (changed_ || version() != opened_) {
        changed_ = true;
        return;
    }
    // The last stretch may be short: of 130 lines, stretch 2 holds min(64, 130 - 128) = 2.
    const int64_t wanted = std::min(kStride, count_ - stretch * kStride);
    if (!file_->seek(starts_[size_t(stretch)])) return;
    QByteArray line;
    int64_t lineBytes = 0;  // the whole line's, of which the first kMaxLineBytes are kept
    char buffer[64 * 1024];
    while (cached_.size() < wanted) {
        const qint64 n = file_->read(buffer, sizeof buffer);
        if (n <= 0) break;
        for (qint64 i = 0; i < n && cached_.size() < wanted;) {
            const void* found = std::memchr(buffer + i, '\n', size_t(n - i));
            const qint64 end = found ? static_cast<const char*>(found) - buffer : n;
            // Bytes past the limit are counted but not kept, so a line of 100000 bytes yields its
            // first 65536 and the search for its line feed goes on.
            const int64_t room = std::max<int64_t>(0, kMaxLineBytes - lineBytes);
            line.append(buffer + i, qsizetype(std::min<int64_t>(room, end - i)));
            lineBytes += end - i;
            i = end + 1;
            if (!found) break;
            cached_.append(decodeLine(line));
            line.clear();
            lineBytes = 0;
        }
    }
    if (cached_.size() < wanted && lineBytes > 0) cached_.append(decodeLine(line));
}

QString LogLines::line(int64_t row) {
    if (row < 0 || row >= count_) return {};
    // Row 130 lies in stretch 2 at index 2. Neighbouring rows cost no further read.
    if (row / kStride != cachedStretch_) loadStretch(row / kStride);
    const int64_t index = row % kStride;
    return index < cached_.size() ? cached_[qsizetype(index)] : QString();
}

std::optional<LogLines::Position> LogLines::find(const QString& needle, Position from,
                                                 bool backwards) {
    if (needle.isEmpty() || count_ == 0) return std::nullopt;
    from.row = std::clamp<int64_t>(from.row, 0, count_ - 1);
    if (!backwards) {
        for (int64_t row = from.row; row < count_; ++row) {
            const qsizetype column = row == from.row ? qsizetype(from.column) : 0;
            const qsizetype at = line(row).indexOf(needle, column, Qt::CaseInsensitive);
            if (at >= 0) return Position{row, at};
        }
        return std::nullopt;
    }
    for (int64_t row = from.row; row >= 0; --row) {
        const QString text = line(row);
        // The last match starting before `from` on its line, anywhere on the lines above.
        const qsizetype before =
            row == from.row ? qsizetype(std::min<int64_t>(from.column, text.size())) : text.size();
        // A match must start before the given column: from column 5 the search begins at 4. Column
        // 0 is handled apart, because lastIndexOf reads -1 as the last character.
        const qsizetype at =
            before > 0 ? text.lastIndexOf(needle, before - 1, Qt::CaseInsensitive) : -1;
        if (at >= 0) return Position{row, at};
    }
    return std::nullopt;
}

}  // namespace vellicor::app
