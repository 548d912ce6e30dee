// The help of the command line in the classic form: "  -j, --jobs N" and the meaning
// beside it, wrapped to 80 columns, which is also what help2man reads for the man page.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>

namespace vellicor::cli {

// Column where the meaning of an option starts.
inline constexpr size_t kHelpColumn = 26;

// `text` wrapped at word boundaries so that no line passes column 79; the text starts at
// `column` and each further line is indented by `indent` spaces.
std::string wrapText(std::string_view text, size_t indent, size_t column);

// A row of a help table: two spaces, `name`, and `meaning` from `meaningColumn` (on the
// next line when `name` reaches it), wrapped under itself; ends with a line feed.
std::string helpRow(const std::string& name, std::string_view meaning, size_t meaningColumn);

class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter();
    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_option(const CLI::Option* opt, bool isPositional) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
};

}  // namespace vellicor::cli
