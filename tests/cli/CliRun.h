// Runs build/vellicor as a user would, with its preferences in a test folder.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/Shell.h"
#include "support/TempDir.h"

namespace vellicor::test {

struct CliResult {
    int status = -1;
    std::string out, err;
};

// Runs the scanner with its preferences and its collection database in `dir`, so no real
// settings are read and no real database is touched; standard
// input comes from the file `input`; `wrapper` is a command that runs the scanner.
inline CliResult runCli(const TempDir& dir, const std::string& args,
                        const std::string& input = "/dev/null", const std::string& wrapper = "") {
    const std::string out = dir.path() + "/.stdout", err = dir.path() + "/.stderr";
    const std::string cmd = "XDG_CONFIG_HOME=" + shellQuote(dir.path() + "/.config") +
                            " XDG_DATA_HOME=" + shellQuote(dir.path() + "/.local/share") +
                            " HOME=" + shellQuote(dir.path()) + " " + wrapper + " " +
                            VELLICOR_CLI_BINARY + " " + args + " >" + shellQuote(out) + " 2>" +
                            shellQuote(err) + " <" + shellQuote(input);
    CliResult r;
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

// The last line of a text, without its line feed.
inline std::string lastLine(const std::string& text) {
    auto end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    auto start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace vellicor::test
