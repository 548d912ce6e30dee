// Build-time helper, not installed: copies a document template to its output, with the
// dispatch table's lists of formats in place of these placeholders:
//   @FORMAT_MIME_TYPES@  every row's MIME types, each followed by ';' (a .desktop list)
//   @FORMAT_EXTENSIONS@  every extension a row selects, "mp3, mp2, m4a, ..."
//   @FORMAT_LIST_HTML@   each format's display name and extensions, "MPEG audio (.mp3,
//                        .mp2); MPEG-4 (...)", escaped for HTML
// so that the desktop entry, the manual page and the help page name the formats the
// program analyses. Usage: vellicor_format_lists TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scan/Dispatch.h"

namespace {

using vellicor::DispatchRow;

// The row's extensions, listed then unlisted, each with `prefix`, joined by ", ".
std::string extensionsOf(const DispatchRow& row, const std::string& prefix) {
    std::string out;
    for (const auto* list : {&row.extensions, &row.unlistedExtensions})
        for (std::string_view extension : *list) {
            if (!out.empty()) out += ", ";
            out += prefix;
            out += extension;
        }
    return out;
}

std::string escapedForHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string mimeTypes() {
    std::string out;
    for (const DispatchRow& row : vellicor::dispatchRows())
        for (std::string_view type : row.mimeTypes) (out += type) += ';';
    return out;
}

std::string extensions() {
    std::string out;
    for (const DispatchRow& row : vellicor::dispatchRows())
        (out.empty() ? out : out += ", ") += extensionsOf(row, "");
    return out;
}

std::string formatListHtml() {
    std::string out;
    for (const DispatchRow& row : vellicor::dispatchRows()) {
        if (!out.empty()) out += "; ";
        out += escapedForHtml(row.formatName) + " (" + extensionsOf(row, ".") + ")";
    }
    return out;
}

void replaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vellicor_format_lists TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "vellicor_format_lists: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string document = text.str();
    replaceAll(document, "@FORMAT_MIME_TYPES@", mimeTypes());
    replaceAll(document, "@FORMAT_EXTENSIONS@", extensions());
    replaceAll(document, "@FORMAT_LIST_HTML@", formatListHtml());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << document;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vellicor_format_lists: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
