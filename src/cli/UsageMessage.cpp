#include "cli/UsageMessage.h"

#include <regex>

#include "analysis/NearestName.h"
#include "base/Utf8.h"

namespace vellicor::cli {

namespace {

// A suggestion is help enough; without one the line points to the command's help.
std::string line(const std::string& what, const CLI::App* command) {
    if (what.ends_with("?)")) return "vellicor: " + escapeName(what) + "\n";
    std::string name;
    for (const CLI::App* at = command; at && at->get_parent(); at = at->get_parent())
        name = at->get_name() + " " + name;
    return "vellicor: " + escapeName(what) + " (see vellicor " + name + "--help)\n";
}

std::string suggestion(const std::optional<std::string>& near) {
    return near ? " (did you mean " + *near + "?)" : std::string();
}

}  // namespace

std::string usageMessage(const CLI::App& app, const CLI::Error& error) {
    // The innermost command given ("db" of `vellicor db merge`), if any.
    const CLI::App* command = nullptr;
    for (const CLI::App* at = &app; !at->get_subcommands().empty();)
        command = at = at->get_subcommands().front();
    const CLI::App& where = command ? *command : app;
    std::string what = error.what();
    // The parser names its errors after the command, so they are told apart by type. An
    // unknown option before the command leaves the command missing as well: the option is
    // what to name.
    const std::vector<std::string> extras = where.remaining();
    const bool unknownOption =
        !extras.empty() && extras.front().size() > 1 && extras.front()[0] == '-';
    if ((dynamic_cast<const CLI::ExtrasError*>(&error) && !extras.empty()) ||
        (dynamic_cast<const CLI::RequiredError*>(&error) && unknownOption)) {
        const std::string first = extras.front();
        if (first.size() > 1 && first[0] == '-') {
            // "--formt=jsonl" names the option "--formt".
            const std::string name = first.substr(0, first.find('='));
            std::vector<std::string> names;
            for (const CLI::Option* option : where.get_options())
                for (const std::string& longName : option->get_lnames())
                    names.push_back("--" + longName);
            what = "unknown option " + name +
                   suggestion(name.rfind("--", 0) == 0 ? nearestName(name, names) : std::nullopt);
        } else {
            what = "unexpected argument \"" + first + "\"";
        }
    } else if (dynamic_cast<const CLI::RequiredError*>(&error) &&
               what.find("subcommand") != std::string::npos) {
        // A command of commands given without one of its own, or with one it lacks.
        if (!extras.empty()) {
            std::string unknown = unknownCommandMessage(where, extras.front());
            if (!unknown.empty()) return unknown;
        }
        what = "no command given";
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // "--log: 1 required FILE missing"
        static const std::regex missing("^(-[^:]+): [0-9]+ required (.+) missing$");
        std::smatch m;
        if (std::regex_match(what, m, missing)) what = m[1].str() + " needs " + m[2].str();
    }
    return line(what, command);
}

std::string unknownCommandMessage(const CLI::App& app, const std::string& word) {
    std::vector<std::string> names;
    for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
    if (std::find(names.begin(), names.end(), word) != names.end()) return {};
    return line("unknown command \"" + word + "\"" + suggestion(nearestName(word, names)),
                app.get_parent() ? &app : nullptr);
}

CLI::Validator wholeNumberFrom(unsigned min, unsigned max) {
    return CLI::Validator(
        [min, max](std::string& value) -> std::string {
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
                return "\"" + value + "\" is not a number";
            const unsigned long n = value.size() > 9 ? max + 1ul : std::stoul(value);
            if (n < min || n > max)
                return value + " is not from " + std::to_string(min) + " to " + std::to_string(max);
            return {};
        },
        "");
}

}  // namespace vellicor::cli
