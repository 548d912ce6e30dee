// The one line a usage error gets: "vellicor: WHAT (see vellicor scan --help)", naming the
// nearest option or command for one that does not exist.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vellicor::cli {

// The message for an error of the parser of `app`, once it parsed what it could.
std::string usageMessage(const CLI::App& app, const CLI::Error& error);

// The message for an unknown command `word`, or empty when `app` has that command.
std::string unknownCommandMessage(const CLI::App& app, const std::string& word);

// A check for an option's whole number from `min` to `max`: "\"abc\" is not a number".
CLI::Validator wholeNumberFrom(unsigned min, unsigned max);

}  // namespace vellicor::cli
