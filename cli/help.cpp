// `tubes --help` laid out for the terminal it is read in.
#include "cli/help.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

#include "explain/controller.hpp"
#include "window/keys.hpp"

namespace cli {

// Zero stands for "not known yet" from one step to the next, so a COLUMNS that is unset, 0 or not
// a number leaves the question to the terminal. COLUMNS=200 gives 120, COLUMNS=20 gives 40.
size_t help_width() {
    constexpr size_t NARROWEST = 40, WIDEST = 120, USUAL = 80;
    size_t width = 0;
    if (const char* columns = std::getenv("COLUMNS")) {
        const std::string_view text(columns);
        // from_chars leaves width as it was when the text does not start with a digit or the
        // number does not fit, so it stays 0. It stops at the first other character: "100x" reads
        // as 100.
        std::from_chars(text.data(), text.data() + text.size(), width);
    }
    winsize size{};
    // With output going to a pipe or a file there is no terminal to ask, and the usual width
    // holds. A terminal may also report 0 columns, which ends the same way.
    if (width == 0 && isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        width = size.ws_col;
    // Zero has to be tested before the clamp, which would turn it into 40.
    return width == 0 ? USUAL : std::clamp(width, NARROWEST, WIDEST);
}

// Greedy: a word stays on the line while it fits, else starts the next. Runs of spaces shrink to
// one and leading ones vanish; a newline counts as part of a word, so callers split the text into
// lines first. With width 10, indent 2 and at 0, "one two three" puts "one" to column 3 and "two"
// to 7; "three" would reach 13, so it goes below, after two spaces.
std::string fill(std::string_view text, size_t width, size_t indent, size_t at) {
    std::string out;
    size_t column = at;
    bool first = true; // of the line: nothing on it yet but the indent
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // The last word has no space after it: find gives npos, and min makes that the end of the
        // text, so that i = end stops the loop.
        const size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view word = text.substr(i, end - i);
        // The 1 is the space before the word, and a word that ends exactly at width still fits. A
        // line's first word is not tested, or one longer than the line would only leave an empty
        // line above it.
        if (!first && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            first = true;
        }
        if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
        i = end;
    }
    return out;
}

namespace {

// The first column's width: the widest entry that leaves the second at least
// half the line, and two spaces.
size_t first_column(const std::vector<std::pair<std::string, std::string>>& rows, size_t width) {
    // At width 80, entries of 22 and 45 characters give 24: 45 is over half the line and is passed
    // over. No rows, or none narrow enough, give 2.
    size_t widest = 0;
    for (const auto& row : rows)
        if (row.first.size() <= width / 2)
            widest = std::max(widest, row.first.size());
    return widest + 2;
}

} // namespace

// The column is measured from these rows alone. No rows give an empty string, which make_help
// counts on when it writes out pairs it may not have.
std::string two_columns(const std::vector<std::pair<std::string, std::string>>& rows, size_t width) {
    const size_t column = first_column(rows, width);
    std::string out;
    for (const auto& [left, right] : rows) {
        out += left;
        // Also keeps the subtraction below from wrapping round, as the sizes are unsigned. With
        // the column at 24, a left side of 22 gets two spaces, and one of 23 or more sends its
        // right side to the next line.
        if (left.size() + 2 > column)
            out += '\n' + std::string(column, ' ');
        else
            out += std::string(column - left.size(), ' ');
        // Both branches end at `column`, so the text goes on from there and its further lines
        // start there too.
        out += fill(right, width, column, column) + '\n';
    }
    return out;
}

// The space in front is part of the result, so an option without a placeholder ends right at its
// name and adds nothing to the column's width.
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    // Each option's placeholder (option_text) names what it takes: CLI11's notes
    // (TEXT:{a,b}, Excludes: ...) would say the same again, less well.
    return option->get_option_text().empty() ? "" : " " + option->get_option_text();
}

// Puts the page together from top to bottom: description, usage, options, subcommands, footer. The
// width is asked for once, so that all parts agree on it; the mode is not used.
std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const {
    const size_t width = help_width();
    std::string out;
    const std::string& description = app->get_description();
    // Split here because fill does not break at newlines. An empty line comes out empty, and
    // without a last newline end + 1 passes the size and ends the loop.
    for (size_t at = 0; at < description.size();) {
        const size_t end = std::min(description.find('\n', at), description.size());
        out += fill(std::string_view(description).substr(at, end - at), width, 0, 0) + '\n';
        at = end + 1;
    }
    out += '\n';

    std::string usage = "Usage: " + name + " [OPTIONS]";
    // An empty filter asks CLI11 for the subcommands the program has; without an argument it would
    // give those found on the command line.
    if (!app->get_subcommands({}).empty())
        usage += " [SUBCOMMAND]";
    // 7 is the length of "Usage: ", so a wrapped usage goes on under the program's name.
    out += fill(usage, width, 7, 0) + "\n\nOptions:\n";

    std::vector<std::pair<std::string, std::string>> rows;
    for (const CLI::Option* option : app->get_options([](const CLI::Option* o) { return o->nonpositional(); }))
        rows.emplace_back("  " + make_option_name(option, false) + make_option_opts(option), option->get_description());
    const std::vector<const CLI::App*> subcommands = app->get_subcommands({});
    std::vector<std::pair<std::string, std::string>> commands;
    for (const CLI::App* sub : subcommands)
        commands.emplace_back("  " + sub->get_name(), sub->get_description());
    // The options and the subcommands in one layout, as one table.
    std::vector<std::pair<std::string, std::string>> all = rows;
    all.insert(all.end(), commands.begin(), commands.end());
    const size_t column = first_column(all, width);
    // The same layout as two_columns, but with the column measured over both tables; two_columns
    // would measure each by itself and the two could stand apart.
    const auto table = [&](const std::vector<std::pair<std::string, std::string>>& part) {
        std::string text;
        for (const auto& [left, right] : part) {
            text += left;
            text += left.size() + 2 > column ? '\n' + std::string(column, ' ') : std::string(column - left.size(), ' ');
            text += fill(right, width, column, column) + '\n';
        }
        return text;
    };
    out += table(rows);
    if (!commands.empty())
        out += "\nSubcommands:\n" + table(commands);

    // The footer: paragraphs, indented lines that keep their indent, and runs
    // of "  KEY\tWHAT" lines laid out as two columns.
    const std::string& footer = app->get_footer();
    // Rows waiting to be laid out: their column is known only when the run of tab lines has ended.
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!footer.empty())
        out += '\n';
    for (size_t at = 0; at < footer.size();) {
        const size_t end = std::min(footer.find('\n', at), footer.size());
        const std::string_view line = std::string_view(footer).substr(at, end - at);
        // Moved on before the tab test, since the continue below would otherwise read the same
        // line again.
        at = end + 1;
        const size_t tab = line.find('\t');
        if (tab != std::string_view::npos) {
            // Only the first tab divides the line; a later one would stay in the description.
            pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
            continue;
        }
        // The rows that came before this line are written first, which keeps the footer's order,
        // and then cleared so that they appear once.
        out += two_columns(pairs, width);
        pairs.clear();
        // A blank line has no such character: npos becomes the line's size, substr stays in range
        // and the line comes out blank. Six leading spaces give 6, for the wrapped lines as well.
        const size_t indent = std::min(line.find_first_not_of(' '), line.size());
        out += std::string(indent, ' ') + fill(line.substr(indent), width, indent, indent) + '\n';
    }
    return out + two_columns(pairs, width);
}

namespace {

// Rows for a footer: "  KEY\tWHAT" lines, which make_help lays out as two
// columns once it knows the width.
std::string keys_of(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string text;
    for (const auto& [key, what] : rows)
        text += "  " + key + '\t' + what + '\n';
    return text;
}

// Ends without a newline: show_footer breaks the line after it, while record_footer goes on in the
// same paragraph. The rule on repeated options is the TakeLast policy set in parse_cli.
const char* const NUMBERS = "Numbers are decimal. An option given more than once takes its last value, before or "
                            "after the subcommand.";

} // namespace

// Each paragraph is one line up to its \n, however the source divides it, and make_help fills it
// to the width. The key rows end with a newline of their own, so the next paragraph starts a line.
std::string show_footer() {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const window::KeyInfo& info : window::KEYS)
        keys.emplace_back(info.key, info.description);
    return "Keys (window):\n" + keys_of(keys) +
           "In the terminal Space ends the effect and other keys are dropped; Ctrl+C and Ctrl+Z work as usual, "
           "and the terminal is given back as it was.\n" +
           NUMBERS +
           "\nExit status: the effect's own (0 after Space); 1 when a file or standard output cannot be written "
           "or nothing can show the effect; 2 for a bad command line; 128+N after signal N.\n"
           "\nExamples:\n"
           "  tubes --timing vlb\n"
           "      The effect at a VL-bus card's timing: a thinner grey band.\n"
           "  tubes record --loop --scale 1 --output tubes.gif\n"
           "      A seamless 320x240 loop, for chat.\n"
           "  tubes inspect\n"
           "      A frame being built, one bus operation at a time.\n";
}

// The std::string is needed for the + after it: a pointer and a literal cannot be added.
std::string record_footer() {
    return std::string(NUMBERS) +
           " Frames are numbered from 1, the first after the mode set; the figure repeats every 512.\n"
           "The output appears only when complete. Exit status: 0 once the last frame is written; 1 when a file "
           "or standard output cannot be written, or the effect ended before the last frame (nothing is "
           "written); 2 for a bad command line; 128+N after signal N.\n"
           "\nExamples:\n"
           "  tubes record --loop --scale 3 --output tubes.mp4\n"
           "      960x720 H.264, for video sites.\n"
           "  tubes record --frames 85 --scale 2 --output tubes.png\n"
           "      Frame 85 as a 640x480 screenshot.\n"
           "  tubes record --frames 85 --output exact.png\n"
           "      Frame 85's exact 320x200 pixels.\n"
           "  tubes record --first 100 --count 50 --output f%03d.png\n"
           "      Frames 100 to 149, a PNG each.\n";
}

std::string inspect_footer() {
    std::vector<std::pair<std::string, std::string>> keys;
    // A command with an empty desktop_key gets no row, the same test as in tubes-keys, so both
    // list the same commands.
    for (const explain::CommandInfo& info : explain::COMMANDS)
        if (*info.desktop_key != '\0')
            keys.emplace_back(explain::desktop_key_text(info), info.description);
    return "Keys:\n" + keys_of(keys) +
           "Other keys reach the effect, which ignores them; closing the window presses Space. A held step key "
           "repeats.\n"
           "Exit status: the effect's own (0 after Space); 1 when there is no display to open the window on; 2 "
           "for a bad command line; 128+N after signal N.\n"
           "\nExamples:\n"
           "  tubes inspect --timing vlb\n"
           "      A frame at a VL-bus card's timing, each access far cheaper.\n"
           "  tubes record --inspect --frames 3 --output panels.png\n"
           "      The inspector's panels at frame 3, without a display.\n";
}

} // namespace cli
