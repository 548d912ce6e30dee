// The lines of a log file, read as they are shown: one pass notes where every 64th line
// begins, and a line is read and decoded only when asked for, each on its own, so a log of
// hundreds of megabytes opens at once and costs a few megabytes of memory. Bytes that are
// not UTF-8 show as U+FFFD in their line alone.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vellicor::app {

class LogLines {
  public:
    // A line longer than this shows its first bytes only.
    static constexpr int64_t kMaxLineBytes = 64 * 1024;

    // Opens the file and finds its lines; false when it cannot be opened or read through.
    bool open(const QString& path);
    void clear();

    int64_t count() const { return count_; }
    // The longest line's length in bytes (at most kMaxLineBytes).
    int64_t longestLine() const { return longest_; }
    // The line without its line feed; empty past the end, and empty when the file has been
    // written since it was opened (a scan rewrites it), which `changed` then tells.
    QString line(int64_t row);
    bool changed() const { return changed_; }

    // A place in the text: a line and a position in it (UTF-16 units, as QString counts).
    struct Position {
        int64_t row = 0;
        int64_t column = 0;
    };
    // The first match of `needle` (case-insensitive, within one line) at or after `from`,
    // or with `backwards` the last one that starts before it; none when there is none.
    std::optional<Position> find(const QString& needle, Position from, bool backwards);

  private:
    bool clearAndFail() {
        clear();
        return false;
    }

    static constexpr int64_t kStride = 64;  // lines between two noted starts

    // Reads the lines of the stretch that holds `row` into the cache.
    void loadStretch(int64_t stretch);
    // The file's identity and last change, to tell whether the lines found still hold.
    struct Version {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, changeSeconds = 0, changeNanoseconds = 0;
        bool operator==(const Version&) const = default;
    };
    std::optional<Version> version() const;

    std::unique_ptr<QFile> file_;
    std::vector<int64_t> starts_;  // offset of lines 0, kStride, 2 * kStride ...
    int64_t count_ = 0;
    int64_t longest_ = 0;
    Version opened_;
    bool changed_ = false;
    int64_t cachedStretch_ = -1;
    QStringList cached_;
};

}  // namespace vellicor::app
