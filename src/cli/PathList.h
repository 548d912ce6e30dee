// Paths read from a file, for --files-from: one a line, or NUL-separated as find -print0
// writes them (names may then hold line feeds).
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace vellicor::cli {

// Appends every non-empty entry of `in`; a final entry without its separator counts too.
void readPathList(std::istream& in, bool nulSeparated, std::vector<std::string>& paths);

// The same from a file, or from standard input for "-"; false with `error` when the file
// cannot be read.
bool readPathListFile(const std::string& file, bool nulSeparated, std::vector<std::string>& paths,
                      std::string* error);

}  // namespace vellicor::cli
