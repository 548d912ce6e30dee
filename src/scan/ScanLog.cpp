#include "scan/ScanLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "analysis/DateFormat.h"
#include "base/Utf8.h"
#include "scan/FileTypes.h"
#include "scan/FindingTally.h"
#include "scan/Version.h"

namespace vellicor {

namespace {

// The length of findingLine(finding), without the repair of ill-formed UTF-8.
size_t findingLineLength(const LogError& finding) {
    size_t digits = 1;
    for (uint64_t v = finding.offset; v >= 10; v /= 10) ++digits;
    return 4 + std::max<size_t>(digits, 12) + 2 + labelForLogType(finding.logtype).size() + 2 +
           finding.reason.size() + 1;
}

}  // namespace

std::string alertMessage(const LogAlert& alert) {
    return alert.detail.empty() ? alert.text : alert.text + ": " + alert.detail;
}

std::string ScanLog::errorDetail() const {
    return shownPath_ + ": " + std::strerror(lastError_);
}

std::string ScanLog::briefStart(std::string_view action) const {
    return "cannot " + std::string(action) +
           (shownPath_ == "standard output" ? " the log on standard output: "
                                            : " log " + shownPath_ + ": ");
}

LogAlert ScanLog::failure(std::string title, std::string text, std::string_view action) {
    lastError_ = errno;
    return LogAlert{std::move(title), std::move(text), errorDetail(),
                    briefStart(action) + std::strerror(lastError_)};
}

LogAlert ScanLog::refusal(std::string title, std::string text, std::string detail,
                          std::string_view why) const {
    return LogAlert{std::move(title), std::move(text), std::move(detail),
                    briefStart("use") + std::string(why)};
}

LogAlert ScanLog::writeAlert() const {
    return LogAlert{"Error", "An error occurred while writing the log file", errorDetail(),
                    briefStart("write") + std::strerror(lastError_)};
}

bool ScanLog::readerGone() const {
    return lastError_ == EPIPE;
}

std::optional<LogAlert> ScanLog::prepare(const std::string& path, const std::string& header,
                                         bool createFolder) {
    close();
    shownPath_ = escapeName(path);
    // The system ends a name at its first NUL: the rest would be checked, and not opened.
    if (path.find('\0') != std::string::npos) {
        return refusal("Invalid Log File", "The specified log file name holds a NUL character",
                       shownPath_, "the name holds a NUL character");
    }
    // Audio files are only ever read: a log named as one would overwrite music.
    if (isAudioFile(path)) {
        return refusal("Invalid Log File", "The specified log file is an audio file", shownPath_,
                       "it is named as an audio file, which is never written");
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return failure("Invalid Log File", "The specified log file is a folder");
        }
    } else {
        if (createFolder) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            if (ec) {
                errno = ec.value();
                return failure("Create Error", "Error creating log file");
            }
        }
        // Create an empty file with default attributes; never follow into an existing one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return failure("Create Error", "Error creating log file");
        ::close(fd);
    }
    handle_ = FileHandle::openForWriting(path);
    if (!handle_) return failure("Create Error", "Error getting a handle to the log file");
    // The checks that follow look at the file opened, not at its name, so that no link or
    // rename between the name's check and the open can lead the log into another file.
    if (::fstat(handle_->descriptor(), &st) != 0) {
        LogAlert alert = failure("Create Error", "Error getting a handle to the log file");
        close();
        return alert;
    }
    regularFile_ = S_ISREG(st.st_mode);
    // A device or a named pipe (/dev/null, /dev/stdout, a FIFO) is written as it stands:
    // it has no length to cut and no place to go back to.
    if (regularFile_) {
        if (std::optional<LogAlert> refusal = refuseOpenedFile(st)) {
            close();
            return refusal;
        }
        if (::flock(handle_->descriptor(), LOCK_EX | LOCK_NB) != 0) {
            LogAlert alert =
                errno == EWOULDBLOCK
                    ? refusal("Log File In Use", "Another scan is writing the specified log file",
                              shownPath_, "another scan is writing it")
                    : failure("Create Error", "Error getting a handle to the log file");
            close();
            return alert;
        }
        if (!handle_->truncateFileAtOfs(0)) {
            LogAlert alert = failure("Truncate Error", "Error truncating the log file", "truncate");
            close();
            return alert;
        }
        handle_->seekToOffset(0);
    }
    wholeEnd_ = 0;
    if (!prepLog(header)) return writeAlert();
    return std::nullopt;
}

std::optional<LogAlert> ScanLog::refuseOpenedFile(const struct stat& st) const {
    // The name the descriptor resolved to, every link followed: a link named log.txt may
    // lead to a song.
    char target[PATH_MAX + 1];
    const std::string fdLink = "/proc/self/fd/" + std::to_string(handle_->descriptor());
    const ssize_t n = ::readlink(fdLink.c_str(), target, PATH_MAX);
    if (n > 0 && isAudioFile(std::string_view(target, size_t(n)))) {
        const std::string audio = escapeName(std::string_view(target, size_t(n)));
        return refusal("Invalid Log File", "The specified log file is an audio file",
                       shownPath_ + " -> " + audio, "it leads to the audio file " + audio);
    }
    // A file of other names (hard links) may be a song under any of them; an empty one
    // holds nothing to lose.
    if (st.st_nlink > 1 && st.st_size > 0) {
        return refusal("Invalid Log File",
                       "The specified log file has other names (hard links) and is not empty",
                       shownPath_, "it has other names (hard links) and is not empty");
    }
    return std::nullopt;
}

std::optional<LogAlert> ScanLog::prepareDescriptor(int fd, const std::string& header) {
    close();
    shownPath_ = "standard output";
    handle_ = FileHandle::adopt(fd);
    if (!prepLog(header)) return writeAlert();
    return std::nullopt;
}

bool ScanLog::write(const std::string& text) {
    if (!handle_) return false;
    if (handle_->writeDataObj({reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
        return true;
    lastError_ = errno;
    if (regularFile_) handle_->truncateFileAtOfs(wholeEnd_);
    return false;
}

void ScanLog::markWhole() {
    if (handle_) wholeEnd_ = handle_->position();
}

bool ScanLog::prepLog(const std::string& header) {
    const std::string bytes = lossyUTF8(header);
    if (bytes.empty()) return handle_.has_value();
    if (!write(bytes)) return false;
    markWhole();
    return true;
}

bool ScanLog::append(const std::string& text) {
    return prepLog(text);
}

LogBlock ScanLog::blockFor(const std::string* path, const std::string& modDate,
                           const std::vector<LogError>* errors, bool logAllFiles) const {
    LogBlock block;
    // The findings the log leaves out, as one flag each (empty: none), so that no finding
    // is copied.
    if (errors) block.muted = mute_.flags(*errors);
    block.mutedCount = uint64_t(std::count(block.muted.begin(), block.muted.end(), true));
    block.kept = (errors ? errors->size() : 0) - block.mutedCount;
    if (errors) block.verdict = verdictFor(*errors, block.muted);
    if (format_ || (!logAllFiles && block.kept == 0)) return block;
    std::string& text = block.text;
    // Names are escaped, so that none can split a block, hold a terminal's control
    // sequence or lose the bytes that are not UTF-8. Each line is made valid UTF-8 on its
    // own (no sequence spans its closing line feed), so a block of a million findings is
    // not held twice.
    if (path) text = lossyUTF8("\n" + modDate + "  " + escapeName(*path) + "\n");
    if (block.kept > 0) {
        // Sized once: grown by doubling, a large block would take up to twice its length,
        // and the old buffer besides while it moves. Only a repaired line can make it grow.
        size_t length = text.size();
        for (size_t i = 0; i < errors->size(); ++i)
            if (block.muted.empty() || !block.muted[i]) length += findingLineLength((*errors)[i]);
        text.reserve(length);
        for (size_t i = 0; i < errors->size(); ++i)
            if (block.muted.empty() || !block.muted[i])
                text += lossyUTF8(findingLine((*errors)[i]));
    }
    return block;
}

bool ScanLog::writeToLog(const std::string* path, const std::string& modDate,
                         const std::vector<LogError>* errors, bool logAllFiles) {
    return writeBlock(blockFor(path, modDate, errors, logAllFiles), path, modDate, errors,
                      logAllFiles);
}

void ScanLog::countBlock(const LogBlock& block, const std::vector<LogError>* errors) {
    findingsMuted += block.mutedCount;
    if (tally_ && errors) tally_->add(*errors, block.muted);
    errorsLogged += block.kept;  // counted before the write, as the summary expects
}

size_t ScanLog::writeBlocks(const std::vector<PendingBlock>& blocks) {
    if (format_) {
        for (size_t i = 0; i < blocks.size(); ++i) {
            const PendingBlock& b = blocks[i];
            if (!writeBlock(*b.block, b.path, *b.modDate, b.errors, false)) return i;
        }
        return blocks.size();
    }
    // The end of each block's bytes in the batch; a block without findings adds none.
    std::vector<size_t> ends;
    ends.reserve(blocks.size());
    batch_.clear();
    for (const PendingBlock& b : blocks) {
        if (b.block->kept > 0) batch_ += b.block->text;
        ends.push_back(batch_.size());
    }
    size_t logged = blocks.size();
    if (!batch_.empty() && handle_) {
        const uint64_t start = handle_->position();
        const bool ok =
            handle_->writeDataObj({reinterpret_cast<const uint8_t*>(batch_.data()), batch_.size()});
        if (!ok) {
            lastError_ = errno;
            const uint64_t written = handle_->position() - start;
            // The blocks that ended within what was written were written whole.
            logged = size_t(std::upper_bound(ends.begin(), ends.end(), written) - ends.begin());
            wholeEnd_ = start + (logged > 0 ? ends[logged - 1] : 0);
            if (regularFile_) handle_->truncateFileAtOfs(wholeEnd_);
        }
    } else if (!batch_.empty()) {
        logged = size_t(std::find_if(blocks.begin(), blocks.end(),
                                     [](const PendingBlock& b) { return b.block->kept > 0; }) -
                        blocks.begin());
    }
    for (size_t i = 0; i < logged; ++i) countBlock(*blocks[i].block, blocks[i].errors);
    if (logged < blocks.size()) {
        countBlock(*blocks[logged].block, blocks[logged].errors);
        return logged;
    }
    markWhole();
    // Large batches are rare; their buffer is not kept.
    if (batch_.capacity() > (size_t(1) << 20)) batch_ = std::string();
    return logged;
}

bool ScanLog::writeBlock(const LogBlock& block, const std::string* path, const std::string& modDate,
                         const std::vector<LogError>* errors, bool logAllFiles) {
    countBlock(block, errors);
    const bool hasFindings = block.kept > 0;
    if (!logAllFiles && !hasFindings) return true;
    // Valid UTF-8 already: every text is made so before it goes into its object.
    if (format_) {
        const auto writePiece = [this](const std::string& piece) { return write(piece); };
        if (!format_->writeBlock(path, modDate, hasFindings ? errors : nullptr, block.muted,
                                 writePiece, block.verdict))
            return false;
    } else if (!write(block.text)) {
        return false;
    }
    markWhole();
    if (logAllFiles && !handle_->synchronize()) {
        lastError_ = errno;
        return false;
    }
    return true;
}

void ScanLog::close() {
    if (handle_) handle_->closeTheFile();
    handle_.reset();
    regularFile_ = false;
    wholeEnd_ = 0;
}

std::string logHeaderLine() {
    return std::string(kAppName) + " Version " + kAppVersion + " (Build " + kAppBuild + ")  " +
           getNowTimeFormat() + "\n";
}

std::string findingLine(const LogError& finding) {
    char offset[32];
    std::snprintf(offset, sizeof offset, "%012" PRIu64, finding.offset);
    std::string line = "    ";
    line += offset;
    line += "  ";
    line += labelForLogType(finding.logtype);
    line += ": ";
    const std::string_view text = finding.reason.view();
    if (text.find('\n') == std::string_view::npos) {
        line += text;
    } else {
        // A text of several lines (the chunk error's dump) goes on in continuation lines
        // under its first; an empty line would end the file's block.
        const std::string indent(line.size(), ' ');
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = std::min(text.find('\n', pos), text.size());
            line.append(text, pos, end - pos);
            pos = end;
            while (pos < text.size() && text[pos] == '\n') ++pos;
            if (pos < text.size()) line += "\n" + indent;
        }
    }
    line += "\n";
    return line;
}

const char* pluralEnding(uint64_t count) {
    return count == 1 ? "" : "s";
}

std::string cancelledLine(uint64_t filesScanned, uint64_t filesTotal) {
    return "Cancelled after " + std::to_string(filesScanned) + " of " + std::to_string(filesTotal) +
           " file" + pluralEnding(filesTotal) + ".";
}

std::string summaryText(uint64_t filesScanned, uint64_t errorsLogged) {
    return std::to_string(filesScanned) + " file" + pluralEnding(filesScanned) + " scanned. " +
           std::to_string(errorsLogged) + " error" + pluralEnding(errorsLogged) + " logged.";
}

}  // namespace vellicor
