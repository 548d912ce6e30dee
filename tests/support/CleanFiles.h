// Well-formed files of a format, found by the format's key in the dispatch table. A format's
// builder registers its maker once, beside the maker:
//
//     inline const bool kTtaFilesRegistered = registerCleanFiles("tta", cleanTtaFiles);
//
// and the robustness table damages those files like any other format's, with no row of
// its own.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/Damage.h"

namespace vellicor::test {

using CleanFilesMaker = std::vector<NamedFile> (*)();

inline std::map<std::string, CleanFilesMaker, std::less<>>& cleanFilesMakers() {
    static std::map<std::string, CleanFilesMaker, std::less<>> makers;
    return makers;
}

// Always true, so that the call can initialise a variable at start-up.
inline bool registerCleanFiles(std::string_view key, CleanFilesMaker make) {
    cleanFilesMakers().insert_or_assign(std::string(key), make);
    return true;
}

// The maker registered for `key`, or null.
inline CleanFilesMaker registeredCleanFiles(std::string_view key) {
    const auto& makers = cleanFilesMakers();
    const auto found = makers.find(key);
    return found == makers.end() ? nullptr : found->second;
}

}  // namespace vellicor::test
