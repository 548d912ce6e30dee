// The date-time format of the log and of the records: yyyy-MM-dd'T'HH:mm:ss, local time.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace vellicor {

std::string getDateTimeFormat(std::time_t moment);
std::string getNowTimeFormat();
// The modification time of the item at `path` (links followed), formatted; none when
// it cannot be read.
std::optional<std::string> modificationDateOf(const std::string& path);

}  // namespace vellicor
