// Running command-line tools from tests: fixtures made by real encoders and taggers.
#pragma once

#include <cstdlib>
#include <string>

namespace vellicor::test {

// The text in single quotes for /bin/sh, with embedded quotes escaped.
inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// True when `tool` is on PATH.
inline bool haveTool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command with its output discarded; true when it exits 0.
inline bool runQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace vellicor::test
