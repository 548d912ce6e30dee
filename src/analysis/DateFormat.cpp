/*
 * Formats a moment as local time to the second; the current time and a file's modification time
 * both go through getDateTimeFormat.
 */
#include "analysis/DateFormat.h"

#include <sys/stat.h>

#include <cstdio>

namespace vellicor {

std::string getDateTimeFormat(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local)) return {};
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string getNowTimeFormat() {
    return getDateTimeFormat(std::time(nullptr));
}

std::optional<std::string> modificationDateOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return getDateTimeFormat(st.st_mtime);
}

}  // namespace vellicor
