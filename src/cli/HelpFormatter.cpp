/*
 * Lays out CLI11's help as usage line, description, arguments, options and commands. CLI11 calls
 * the make_ overrides, and make_help fixes the order of the parts. Options and subcommands both
 * end in helpRow, which sets the name and hands the meaning to wrapText, so their meanings share
 * one column. Widths are counted in bytes.
 */
#include "cli/HelpFormatter.h"

#include <cctype>

namespace vellicor::cli {

std::string wrapText(std::string_view text, size_t indent, size_t column) {
    std::string out;
    bool lineStart = true;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        const size_t length = end - pos;
        if (length > 0) {
            // The 1 is the space before the word. At column 70 a word of 8 ends at 79 and stays,
            // while one of 9 moves to the next line. The first word is placed without this test,
            // and a word longer than a line is never split.
            if (!lineStart && column + 1 + length > 79) {
                out += "\n" + std::string(indent, ' ');
                column = indent;
            } else if (!lineStart) {
                out += ' ';
                ++column;
            }
            out.append(text.substr(pos, length));
            column += length;
            lineStart = false;
        }
        // Steps over the space. In a run of spaces the next word has length 0 and is skipped, so
        // the run shrinks to one space.
        pos = end + 1;
    }
    return out;
}

std::string helpRow(const std::string& name, std::string_view meaning, size_t meaningColumn) {
    std::string row = "  " + name;
    // At least two spaces must part name and meaning. With column 26 a name of 22 bytes makes a
    // row of 24 and still fits; one of 23 sends the meaning to the next line. This test also keeps
    // the subtraction below from wrapping around.
    if (row.size() + 2 > meaningColumn)
        row += "\n" + std::string(meaningColumn, ' ');
    else
        row.append(meaningColumn - row.size(), ' ');
    return row + wrapText(meaning, meaningColumn, meaningColumn) + "\n";
}

HelpFormatter::HelpFormatter() {
    // Replaces CLI11's heading for positional arguments.
    label("Positionals", "Arguments");
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
    // Here `name` is not used: the usage line is built from the parent's name and the command's
    // own, so the app must have a parent. The footer and the list of subcommands are left out.
    if (mode == CLI::AppFormatMode::Sub) {
        // One command's part of --help-all.
        return "\n" + make_usage(app, app->get_parent()->get_name() + " " + app->get_name()) +
               make_description(app) + make_positionals(app) + make_groups(app, mode);
    }
    return make_usage(app, name) + make_description(app) + make_positionals(app) +
           make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    // A sentence of its own, where the list of commands shows it as a phrase.
    std::string text = app->get_description();
    // Must come before text[0] and text.back(), which need a character to work on.
    if (text.empty()) return text;
    // The cast is needed because toupper is undefined for negative values, which a plain char may
    // hold.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    if (text.back() != '.') text += '.';
    return wrapText(text, 0, 0) + "\n";
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
    std::string usage = "Usage: " + (name.empty() ? app->get_name() : name);
    if (!app->get_options([](const CLI::Option* o) { return o->nonpositional(); }).empty())
        usage += " [OPTION]...";
    // A positional that takes several values gets dots, so the shard files of `db merge` show as
    // "FILE...".
    for (const CLI::Option* p :
         app->get_options([](const CLI::Option* o) { return o->get_positional(); }))
        usage += " " + p->get_name(true, false) + (p->get_expected_max() > 1 ? "..." : "");
    // The empty filter asks for all declared subcommands; a call without an argument would give
    // only those parsed.
    if (!app->get_subcommands({}).empty()) usage += " COMMAND";
    return usage + "\n";
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool isPositional) const {
    std::string name;
    if (isPositional) {
        name = opt->get_name(true, false) + (opt->get_expected_max() > 1 ? "..." : "");
    } else {
        std::string shortName = opt->get_snames().empty() ? "" : "-" + opt->get_snames().front();
        // Four spaces are as wide as "-j, ", so long names line up whether or not there is a short
        // one. "--no-db" gives a row of 2 + 4 + 7 = 13 bytes, padded by 13 more to column 26.
        name = shortName.empty() ? "    " : shortName + (opt->get_lnames().empty() ? "" : ", ");
        if (!opt->get_lnames().empty()) name += "--" + opt->get_lnames().front();
        // The value's name alone: CLI11 adds its checks (":UINT in [1 - 1024]") to it.
        if (opt->get_type_size() != 0) {
            // Flags have type size 0 and show no value. A type name without a colon is kept whole,
            // since substr then runs to the end.
            std::string value = opt->get_type_name();
            name += " " + value.substr(0, value.find(':'));
        }
    }
    return helpRow(name, opt->get_description(), kHelpColumn);
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    return helpRow(sub->get_name(), sub->get_description(), kHelpColumn);
}

}  // namespace vellicor::cli
