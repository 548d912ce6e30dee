/*
 * Reads lists of paths and appends them to the caller's vector. readPathListFile picks the stream,
 * leaves the splitting to readPathList, then checks for read errors and for a list split by the
 * wrong separator. After a false result the vector may already hold entries from the failed list.
 */
#include "cli/PathList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

#include "base/Utf8.h"

namespace vellicor::cli {

void readPathList(std::istream& in, bool nulSeparated, std::vector<std::string>& paths) {
    std::string entry;
    // Moving `entry` away is fine because getline clears it before it reads again. Only the
    // separator is removed, so a carriage return before a line feed stays in the path.
    while (std::getline(in, entry, nulSeparated ? '\0' : '\n'))
        if (!entry.empty()) paths.push_back(std::move(entry));
}

bool readPathListFile(const std::string& file, bool nulSeparated, std::vector<std::string>& paths,
                      std::string* error) {
    // The vector may hold earlier paths; the NUL check below starts here and covers only what this
    // call added.
    const size_t before = paths.size();
    const std::string shown = file == "-" ? "standard input" : escapeName(file);
    if (file == "-") {
        readPathList(std::cin, nulSeparated, paths);
        // Tests bad(), not fail(): reading to the end of the input sets the fail bit as well, and
        // that is the normal finish.
        if (std::cin.bad()) {
            if (error) *error = "cannot read the list of paths from standard input";
            return false;
        }
    } else {
        std::ifstream in(file, std::ios::binary);
        if (in) readPathList(in, nulSeparated, paths);
        if (!in.is_open() || in.bad()) {
            if (error) *error = "cannot read " + shown + ": " + std::strerror(errno);
            return false;
        }
    }
    // Names that end with NUL (find -print0) read as lines: one name with NULs inside.
    if (!nulSeparated && std::any_of(paths.begin() + std::ptrdiff_t(before), paths.end(),
                                     [](const std::string& p) { return p.find('\0') != p.npos; })) {
        // A path cannot contain NUL. Two names from find -print0 read as lines arrive as the
        // single entry "a\0b\0", which names no file.
        if (error)
            *error = "the list of paths in " + shown +
                     " holds NUL bytes: add -0 if its names end with NUL (find -print0)";
        return false;
    }
    return true;
}

}  // namespace vellicor::cli
