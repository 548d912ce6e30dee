// `vellicor explain [TEXT]`: the catalogue of findings, each with its verdict class and
// what it means for the user, or the entries that match a finding's text or a log line.
#pragma once

#include <iosfwd>
#include <string>

namespace CLI {
class App;
}

namespace vellicor::cli {

struct ExplainOptions {
    std::string text;  // a finding's text, a log line, a part of a text or a class; empty: all
};

CLI::App* addExplainCommand(CLI::App& app, ExplainOptions& options);

// Prints the entries; 0 when any matched, 1 when none did.
int runExplain(const ExplainOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vellicor::cli
