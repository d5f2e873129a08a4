// `tubes --help` laid out for the terminal it is read in: every line within its
// width, words never broken, each option on one line where it fits, and the
// keys, the exit status and a few examples after the options.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The width help is laid out for: COLUMNS when it holds a number, else the
// terminal's on standard output, else 80; at least 40, at most 120 (longer
// lines are hard to read).
size_t help_width();

// text's words filled into lines of at most `width` columns: the first goes on
// from column `at` of a line already begun, the rest start at column `indent`.
// A word longer than a line has it to itself, whole. Ends without a newline.
std::string fill(std::string_view text, size_t width, size_t indent, size_t at);

// Rows of two columns ("  F5   Run or pause."): the second starts at one
// column for all rows, or on a line of its own when the first is too wide.
std::string two_columns(const std::vector<std::pair<std::string, std::string>>& rows, size_t width);

// CLI11's help in that layout. A footer's lines are filled as paragraphs; a
// line that starts with spaces keeps them as its indent, so that an example's
// command stands as written and its explanation goes below it.
class HelpFormatter final : public CLI::Formatter {
public:
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
};

// The footers: what the keys do, where numbers and repeated options stand, the
// exit status, and examples.
std::string show_footer();
std::string record_footer();
std::string inspect_footer(); // its keys from the inspectors' one table of commands

} // namespace cli
