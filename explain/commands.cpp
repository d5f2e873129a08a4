// The inspectors' commands, one table: what each is called, the keys that give it
// on the desktop and on the page, and what it does in one sentence. Both
// inspectors map their input through it and print their key hints from it.
#include <algorithm>
#include <vector>

#include "explain/controller.hpp"

namespace explain {

// Browsers keep some function keys for themselves, so the page also takes a
// letter for each step. Desktop key names are SDL's (SDL_GetScancodeFromName),
// page keys KeyboardEvent.code values.
namespace {

// Row i must describe the Command whose value is i, because command_info indexes with the
// enumerator. A new command therefore needs its row at the same place as its enumerator; a row
// left out in the middle shifts those after it and fails the check below. Alternative page keys
// are separated by one space, modifiers are written "Alt+" or "Shift+" with Alt first, and an
// empty string means no key.
constexpr std::array<CommandInfo, COMMAND_COUNT> TABLE = {{
    {Command::run_pause, "run", "Run", "F5", "F5 KeyP", "Run or pause the emulated PC.", false, false},
    {Command::step_operation, "step-op", "Operation", "F6", "F6 KeyO", "Step one bus operation.", true, false},
    {Command::step_mark, "step-mark", "Mark", "F7", "F7 KeyM", "Run to the next mark the effect sets.", true, false},
    {Command::step_band, "step-band", "Band", "F8", "F8 KeyB", "Run to the next drawer: the next band's tube.", true,
     false},
    {Command::step_frame, "step-frame", "Frame", "F9", "F9 KeyF", "Run to the next retrace: the next frame.", true,
     false},
    {Command::tour_next, "tour-next", "Tour", "F2", "F2 KeyT", "The guided tour of a frame: its next stop.", true,
     false},
    {Command::tour_previous, "tour-previous", "Previous stop", "Shift+F2", "Shift+F2 Shift+KeyT",
     "The tour's stop before this one.", true, false},
    {Command::tour_off, "tour-off", "Leave the tour", "Escape", "Escape", "Leave the tour.", false, false},
    {Command::plane_view, "plane", "Plane view", "F1", "F1 KeyV",
     "Show display memory through the palette or one plane at a time.", false, false},
    {Command::previous_frame, "previous-frame", "Previous frame", "", "",
     "Plot the whole previous frame instead of this one so far.", false, false},
    {Command::filter, "filter", "Filter", "", "", "Show or hide a kind of operation in the plot.", false, false},
    {Command::slow_motion, "slow", "Slow motion", "", "", "Run at a fraction of real speed.", false, false},
    {Command::fade, "fade", "Fade", "", "", "How many operations a write stays highlighted for.", false, false},
    {Command::zoom_in, "zoom-in", "Zoom in", "", "", "Zoom the plot's lines in about the beam.", true, false},
    {Command::zoom_out, "zoom-out", "Zoom out", "", "", "Zoom the plot's lines out about the beam.", true, false},
    {Command::zoom_whole, "zoom-whole", "Whole frame", "", "", "Show the plot's whole frame period.", false, false},
    {Command::zoom_busy, "zoom-busy", "Busy time", "", "",
     "Show the plot's lines from the retrace to the end of the last frame's work.", false, false},
    {Command::pages_whole, "pages-whole", "Whole pages", "", "", "Show the page views whole.", false, false},
    {Command::what_if, "whatif", "What if", "", "",
     "Run this frame again on a second PC: at another timing, without the latches, or on one page.", false, false},
    {Command::copy_link, "copy", "Copy link", "F3", "", "Copy the link to the moment shown.", false, true},
    {Command::export_csv, "export-csv", "Export CSV", "", "",
     "Save the events of the frame shown and the one before, one row per operation.", false, true},
    {Command::export_json, "export-json", "Export JSON", "", "", "The same events as JSON.", false, true},
    {Command::screenshot, "screenshot", "Screenshot", "F12", "F12", "Save the screen as the monitor shows it now.",
     false, true},
    {Command::fullscreen, "fullscreen", "Full screen", "Alt+Return", "Alt+Enter Alt+NumpadEnter",
     "Full screen, or back.", false, true},
    {Command::step_back_operation, "back-op", "Back: operation", "Shift+F6", "Shift+F6 Shift+KeyO",
     "Step back one bus operation (the run is replayed from the start).", true, false},
    {Command::step_back_mark, "back-mark", "Back: mark", "Shift+F7", "Shift+F7 Shift+KeyM",
     "Step back to the mark before this one.", true, false},
    {Command::step_back_frame, "back-frame", "Back: frame", "Shift+F9", "Shift+F9 Shift+KeyF",
     "Step back to the same operation of the frame before.", true, false},
    {Command::step_line, "step-line", "Scan line", "F10", "F10 KeyL",
     "Run to the first operation of the next scan line.", true, false},
    {Command::run_to, "run-to", "Run to condition", "F4", "F4 KeyR",
     "Run to the next operation that meets the condition (kind, address, register, source line, scan line).", true,
     false},
    {Command::select_line, "line", "Source line", "", "",
     "Pick a line of the source: its operations stand out, and the run goes to its next one.", false, false},
    {Command::select_pixel, "pixel", "Pixel", "", "", "Show where a pixel came from: its chain of operations.", false,
     false},
    {Command::end, "end", "End", "Space", "Space", "End the program through its own exit path.", false, false},
}};

// Compares each row's enumerator with its index at compile time. If rows 3 and 4 were swapped,
// TABLE[3].command would be 4, so the loop returns false at i = 3.
constexpr bool in_command_order() {
    for (size_t i = 0; i < TABLE.size(); ++i) {
        if (static_cast<size_t>(TABLE[i].command) != i) {
            return false;
        }
    }
    return true;
}
// A row out of order stops the build here; at run time command_info would quietly hand out another
// command's keys and text.
static_assert(in_command_order(), "COMMANDS[i] describes Command i");

// "KeyO" -> "O", "Escape" -> "Esc", either Enter "Enter".
std::string key_word(std::string_view key) {
    // The length test limits this to "Key" plus one character, so "KeyO" becomes "O" while a
    // longer name that happens to start with "Key" stays as it is.
    if (key.size() == 4 && key.substr(0, 3) == "Key") {
        return std::string(key.substr(3));
    }
    if (key == "Escape") {
        return "Esc";
    }
    // "Return" is the desktop table's spelling and "NumpadEnter" a page code. Giving both the same
    // word is what lets page_key_text drop the second; the page's plain "Enter" falls through
    // unchanged.
    if (key == "Return" || key == "NumpadEnter") {
        return "Enter";
    }
    return std::string(key);
}

} // namespace

// A copy of TABLE, which is constexpr so that the static_assert can read it. The order checked
// there therefore holds here too.
const std::array<CommandInfo, COMMAND_COUNT> COMMANDS = TABLE;

// Indexes without a range check: the argument must be a real Command, not a number cast from
// input. Text from outside goes through command_named instead.
const CommandInfo& command_info(Command command) { return COMMANDS[static_cast<size_t>(command)]; }

// Exact, case-sensitive search by id. An unknown id gives nothing, and of two equal ids the first
// row would win, so ids have to stay unique.
std::optional<Command> command_named(std::string_view id) {
    const auto row = std::find_if(COMMANDS.begin(), COMMANDS.end(), [&](const CommandInfo& c) { return c.id == id; });
    return row == COMMANDS.end() ? std::nullopt : std::optional<Command>(row->command);
}

// Moves the modifiers over unchanged and shortens what is left: "Alt+Return" gives text "Alt+" and
// key "Return", which becomes "Alt+Enter".
std::string desktop_key_text(const CommandInfo& info) {
    std::string_view key = info.desktop_key;
    std::string text;
    // Each modifier is tried once, Alt before Shift. Written the other way round, "Shift+Alt+KeyX"
    // would lose only its "Shift+", and key_word would then see "Alt+KeyX" and not shorten it.
    for (const std::string_view modifier : {"Alt+", "Shift+"}) {
        if (key.substr(0, modifier.size()) == modifier) {
            text += modifier;
            key.remove_prefix(modifier.size());
        }
    }
    // A command without a desktop key gives an empty text, so a caller can tell that there is no
    // hint to print.
    return key.empty() ? std::string() : text + key_word(key);
}

// Splits the list at its spaces, shortens each key as desktop_key_text does and joins the
// different ones: "Shift+F2 Shift+KeyT" becomes "Shift+F2 or Shift+T". An empty list gives an
// empty text.
std::string page_key_text(const CommandInfo& info) {
    std::string text;
    std::vector<std::string> words;
    std::string_view keys = info.page_keys;
    while (!keys.empty()) {
        const size_t space = keys.find(' ');
        // With no space left, space is npos and substr takes the whole rest, so the last key needs
        // no case of its own; the next line then empties keys, which ends the loop.
        std::string_view key = keys.substr(0, space);
        keys = space == std::string_view::npos ? std::string_view() : keys.substr(space + 1);
        std::string word;
        for (const std::string_view modifier : {"Alt+", "Shift+"}) {
            if (key.substr(0, modifier.size()) == modifier) {
                word += modifier;
                key.remove_prefix(modifier.size());
            }
        }
        word += key_word(key);
        if (std::find(words.begin(), words.end(), word) == words.end()) { // Alt+NumpadEnter says what Alt+Enter does
            text += (text.empty() ? "" : " or ") + word;
            // Remembers the finished word, modifiers included, so "F6" and "Shift+F6" count as
            // different while two spellings of the same key are printed once, at the place of the
            // first.
            words.push_back(word);
        }
    }
    return text;
}

} // namespace explain
