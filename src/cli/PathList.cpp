/*
 * Reads a list of paths, from standard input for "-" or else from a file, and appends them to the
 * caller's vector.
 */
#include "cli/PathList.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace vellicor::cli {

void readPathList(std::istream& in, bool nulSeparated, std::vector<std::string>& paths) {
    std::string entry;
    // Empty entries are dropped; a last entry without a separator still counts.
    while (std::getline(in, entry, nulSeparated ? '\0' : '\n'))
        if (!entry.empty()) paths.push_back(std::move(entry));
}

bool readPathListFile(const std::string& file, bool nulSeparated, std::vector<std::string>& paths,
                      std::string* error) {
    if (file == "-") {
        readPathList(std::cin, nulSeparated, paths);
        if (!std::cin.bad()) return true;
        if (error) *error = "cannot read the list of paths from standard input";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (in) readPathList(in, nulSeparated, paths);
    // Reaching the end sets the fail bit but not bad(), so only a failed open or a read error is
    // reported.
    if (!in.is_open() || in.bad()) {
        if (error) *error = "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vellicor::cli
