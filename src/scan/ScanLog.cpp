#include "scan/ScanLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "scan/DateFormat.h"
#include "scan/FindingTally.h"
#include "scan/Utf8.h"
#include "scan/Version.h"

namespace vellicor {

const LogAlert kLogWriteAlert{"Error", "An error occurred while writing the log file"};

std::optional<LogAlert> ScanLog::prepare(const std::string& path, const std::string& header) {
    close();
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return LogAlert{"Invalid Log File", "The specified log file is a folder"};
    } else {
        // Create an empty file with default attributes; never follow into an existing one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return LogAlert{"Create Error", "Error creating log file"};
        ::close(fd);
    }
    handle_ = FileHandle::openForWriting(path);
    if (!handle_) return LogAlert{"Create Error", "Error getting a handle to the log file"};
    if (!handle_->truncateFileAtOfs(0)) {
        close();
        return LogAlert{"Truncate Error", "Error truncating the log file"};
    }
    handle_->seekToOffset(0);
    if (!prepLog(header)) return kLogWriteAlert;
    return std::nullopt;
}

std::optional<LogAlert> ScanLog::prepareDescriptor(int fd, const std::string& header) {
    close();
    handle_ = FileHandle::adopt(fd);
    if (!prepLog(header)) return kLogWriteAlert;
    return std::nullopt;
}

bool ScanLog::prepLog(const std::string& header) {
    return append(header);
}

bool ScanLog::append(const std::string& text) {
    if (!handle_) return false;
    const std::string bytes = lossyUTF8(text);
    if (bytes.empty()) return true;
    return handle_->writeDataObj({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

bool ScanLog::writeToLog(const std::string* path, const std::string& modDate,
                         const std::vector<LogError>* errors, bool logAllFiles) {
    std::vector<LogError> kept;
    if (errors) {
        if (tally_) tally_->add(*errors, mute_);
        if (!mute_.empty()) {
            kept = mute_.unmuted(*errors);
            findingsMuted += errors->size() - kept.size();
            errors = &kept;
        }
    }
    const bool hasFindings = errors && !errors->empty();
    if (!logAllFiles && !hasFindings) return true;
    std::string text;
    if (format_) {
        if (hasFindings) errorsLogged += errors->size();
        text = format_->block(path, modDate, hasFindings ? errors : nullptr);
    } else {
        text.reserve(1024);
        if (path) text += "\n" + modDate + "  " + *path + "\n";
        if (hasFindings) {
            errorsLogged += errors->size();  // counted before the write, as the summary expects
            for (const auto& finding : *errors) text += findingLine(finding);
        }
    }
    text = lossyUTF8(text);
    if (!handle_) return false;
    bool ok = handle_->writeDataObj({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (ok && logAllFiles) ok = handle_->synchronize();
    return ok;
}

void ScanLog::close() {
    if (handle_) handle_->closeTheFile();
    handle_.reset();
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
    line += finding.reason;
    line += "\n";
    return line;
}

const char* pluralEnding(uint64_t count) {
    return count == 1 ? "" : "s";
}

std::string summaryText(uint64_t filesScanned, uint64_t errorsLogged) {
    return std::to_string(filesScanned) + " file" + pluralEnding(filesScanned) + " scanned. " +
           std::to_string(errorsLogged) + " error" + pluralEnding(errorsLogged) + " logged.";
}

}  // namespace vellicor
