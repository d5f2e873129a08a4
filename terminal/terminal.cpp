// The effect in a terminal: half-block truecolour cells redrawn where they
// change, the keyboard read raw, and the terminal put back however we leave.
#include "terminal/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "run/host_keyboard.hpp"
#include "run/options.hpp"
#include "run/pacing.hpp"
#include "run/session.hpp"

namespace terminal {

TerminalFit fit_terminal(int columns, int rows) {
    if (columns <= 0 || rows <= 0) {
        return {};
    }
    TerminalFit fit;
    if (columns * 3 >= rows * 8) {
        fit.height = rows;
        fit.width = std::min(columns, (rows * 8 + 1) / 3);
    } else {
        fit.width = columns;
        fit.height = std::max(1, std::min(rows, (columns * 3 + 4) / 8));
    }
    fit.left = (columns - fit.width) / 2;
    fit.top = (rows - fit.height) / 2;
    return fit;
}

namespace {

// Splits `source` pixels into `parts` runs as even as can be: where run i starts;
// it ends where run i + 1 starts, or one pixel on if that is no further (a
// terminal wider than 320 columns repeats pixels).
std::vector<int> edges(int source, int parts) {
    std::vector<int> e(static_cast<size_t>(parts) + 1);
    for (int i = 0; i <= parts; ++i) {
        e[i] = std::min(source - 1, static_cast<int>(static_cast<int64_t>(i) * source / parts));
    }
    e[parts] = source;
    return e;
}

// A cell's colour: 0x00RRGGBB, or a palette index with this bit set.
constexpr uint32_t PALETTE_INDEX = 0x1000000;

void append_colour(std::string& out, int layer, uint32_t colour) {
    char sgr[32];
    const int n = (colour & PALETTE_INDEX) != 0
                      ? std::snprintf(sgr, sizeof sgr, "\x1b[%d;5;%um", layer, colour & 0xFF)
                      : std::snprintf(sgr, sizeof sgr, "\x1b[%d;2;%u;%u;%um", layer, (colour >> 16) & 0xFF,
                                      (colour >> 8) & 0xFF, colour & 0xFF);
    out.append(sgr, static_cast<size_t>(n));
}

// The six levels of each channel in the palette's colour cube.
constexpr int CUBE_LEVELS[6] = {0, 95, 135, 175, 215, 255};

int nearest_cube_level(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

int squared(int v) { return v * v; }

} // namespace

int palette_256(uint32_t rgb) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int cr = nearest_cube_level(r), cg = nearest_cube_level(g), cb = nearest_cube_level(b);
    const int cube_error = squared(r - CUBE_LEVELS[cr]) + squared(g - CUBE_LEVELS[cg]) + squared(b - CUBE_LEVELS[cb]);
    // The ramp: 232 + i is grey 8 + 10 i, i from 0 to 23.
    const int mean = (r + g + b + 1) / 3;
    const int step = std::clamp((mean - 3) / 10, 0, 23);
    const int grey = 8 + 10 * step;
    const int grey_error = squared(r - grey) + squared(g - grey) + squared(b - grey);
    return grey_error < cube_error ? 232 + step : 16 + 36 * cr + 6 * cg + cb;
}

uint32_t palette_256_colour(int index) {
    if (index >= 232) {
        const uint32_t grey = static_cast<uint32_t>(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    const int cube = index - 16;
    return static_cast<uint32_t>(CUBE_LEVELS[cube / 36]) << 16 | static_cast<uint32_t>(CUBE_LEVELS[cube / 6 % 6]) << 8 |
           static_cast<uint32_t>(CUBE_LEVELS[cube % 6]);
}

namespace {

constexpr char UPPER_HALF_BLOCK[] = "\u2580";

} // namespace

void TerminalPainter::resize(int columns, int rows) {
    fit_ = fit_terminal(columns, rows);
    column_edges_ = edges(pc::FRAME_WIDTH, std::max(1, fit_.width));
    half_row_edges_ = edges(pc::FRAME_HEIGHT, std::max(1, 2 * fit_.height));
    cells_.assign(static_cast<size_t>(fit_.width) * fit_.height, Cell{});
    clear_ = true;
}

void TerminalPainter::set_colours(Colours colours) {
    palette_ = colours != Colours::truecolour;
    clear_ = true;
}

// The mean colour of the source pixels a half block covers: thin lines fade
// rather than vanish when the terminal is smaller than 320 x 100.
uint32_t TerminalPainter::average(const pc::Frame& frame, int column, int half_row) const {
    const int x0 = column_edges_[column], x1 = std::max(x0 + 1, column_edges_[column + 1]);
    const int y0 = half_row_edges_[half_row], y1 = std::max(y0 + 1, half_row_edges_[half_row + 1]);
    uint32_t r = 0, g = 0, b = 0;
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = &frame.pixels[static_cast<size_t>(y) * pc::FRAME_WIDTH];
        for (int x = x0; x < x1; ++x) {
            r += (row[x] >> 16) & 0xFF;
            g += (row[x] >> 8) & 0xFF;
            b += row[x] & 0xFF;
        }
    }
    const uint32_t n = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
    return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
}

const std::string& TerminalPainter::paint(const pc::Frame& frame) {
    out_.clear();
    const uint32_t black = palette_ ? PALETTE_INDEX | 16 : 0;
    if (clear_) {
        out_ += "\x1b[0m";
        append_colour(out_, 48, black);
        out_ += "\x1b[2J"; // the margins black, like the monitor's border
    }
    // What the terminal holds after what we have written so far: the cursor
    // position and the colours, so that neither is sent when it is already set.
    int cursor_row = -1, cursor_column = -1;
    int64_t fg = -1, bg = clear_ ? black : -1;
    for (int row = 0; row < fit_.height; ++row) {
        for (int column = 0; column < fit_.width; ++column) {
            Cell cell{average(frame, column, 2 * row), average(frame, column, 2 * row + 1)};
            if (palette_) {
                cell.top = PALETTE_INDEX | static_cast<uint32_t>(palette_256(cell.top));
                cell.bottom = PALETTE_INDEX | static_cast<uint32_t>(palette_256(cell.bottom));
            }
            Cell& held = cells_[static_cast<size_t>(row) * fit_.width + column];
            if (!clear_ && cell == held) {
                continue;
            }
            held = cell;
            if (row != cursor_row || column != cursor_column) {
                char move[24];
                const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", fit_.top + row + 1,
                                            fit_.left + column + 1);
                out_.append(move, static_cast<size_t>(n));
                cursor_row = row;
                cursor_column = column;
            }
            if (fg != cell.top) {
                append_colour(out_, 38, cell.top);
                fg = cell.top;
            }
            if (bg != cell.bottom) {
                append_colour(out_, 48, cell.bottom);
                bg = cell.bottom;
            }
            out_ += UPPER_HALF_BLOCK;
            ++cursor_column;
        }
    }
    clear_ = false;
    return out_;
}

namespace {

// ---- The terminal's state, restored on every way out --------------------------------
// Signal handlers need it too, so it lives in plain statics that they only read.

constexpr char ENTER_SEQUENCE[] = "\x1b[?1049h\x1b[?25l"; // alternate screen, cursor hidden
constexpr char LEAVE_SEQUENCE[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

struct termios saved_modes;
volatile std::sig_atomic_t modes_saved = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t resumed = 0;

// Async-signal-safe: write and tcsetattr only.
void restore_terminal(int when) {
    if (!modes_saved) {
        return;
    }
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, LEAVE_SEQUENCE, sizeof LEAVE_SEQUENCE - 1);
    tcsetattr(STDIN_FILENO, when, &saved_modes);
}

// Raw enough for single key presses: no line editing, no echo, no flow control,
// no translation of input. Reads return at once with what has been typed. The
// interrupt keys still raise their signals, so that Ctrl+C stops the program as
// it would any other, through the handlers below.
bool enter_raw_mode() {
    struct termios raw = saved_modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
        return false;
    }
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, ENTER_SEQUENCE, sizeof ENTER_SEQUENCE - 1);
    return true;
}

extern "C" void on_ending_signal(int signal) {
    restore_terminal(TCSANOW);
    std::signal(signal, SIG_DFL);
    raise(signal); // delivered as the handler returns: the default action, death by this signal
}

extern "C" void on_stop_signal(int signal) {
    restore_terminal(TCSANOW);
    std::signal(signal, SIG_DFL);
    raise(signal); // stops once the handler returns
}

extern "C" void on_continue(int) {
    struct sigaction stop {};
    stop.sa_handler = on_stop_signal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    resumed = 1;
}

extern "C" void on_resize(int) { resized = 1; }

// Every signal whose default action ends the process and that someone may send
// on purpose: each puts the terminal back, then ends the program as it would.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};

void install_handlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_ending_signal;
    for (int signal : ENDING_SIGNALS) {
        sigaction(signal, &action, nullptr);
    }
    action.sa_handler = on_stop_signal;
    sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = on_continue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
}

void remove_handlers() {
    for (int signal : ENDING_SIGNALS) {
        std::signal(signal, SIG_DFL);
    }
    for (int signal : {SIGTSTP, SIGCONT, SIGWINCH}) {
        std::signal(signal, SIG_DFL);
    }
}

void terminal_size(int& columns, int& rows) {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = 80;
        rows = 24;
    }
}

// Writes everything, or returns false when the terminal has gone.
bool write_all(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

class TerminalView {
public:
    TerminalView(pc::Machine& machine, Colours colours)
        : machine_(machine), pacer_(run::system_clock()), keys_(machine) {
        painter_.set_colours(colours);
        refit();
    }

    void on_frame(const pc::Frame& frame) {
        const bool show = pacer_.wait_for(machine_.now());
        // After a stop the shell has put its own modes back; after a resize
        // the picture is fitted afresh. Both are drawn again in full.
        if (resumed) {
            resumed = 0;
            enter_raw_mode();
            refit();
            pacer_.restart();
        }
        if (resized) {
            resized = 0;
            refit();
        }
        read_keys();
        keys_.deliver(frame.number);
        if (show && !keys_.end_requested()) {
            const std::string& bytes = painter_.paint(frame);
            // Waiting for the terminal to take the picture keeps us at most one
            // frame ahead of what it shows; a slow terminal makes the following
            // frames stale, and they are skipped.
            if (!bytes.empty() && (!write_all(bytes) || (tcdrain(STDOUT_FILENO) != 0 && errno != EINTR))) {
                lost_terminal();
            }
        }
    }

private:
    void refit() {
        int columns = 0, rows = 0;
        terminal_size(columns, rows);
        painter_.resize(columns, rows);
    }

    // A space byte is the Space key, pressed and released; other keys are read and
    // dropped, as the effect would ignore them anyway.
    void read_keys() {
        char bytes[64];
        for (;;) {
            // Only what is there: should the modes be cooked again (a signal
            // between two checks), a read would otherwise wait for a line.
            pollfd ready{STDIN_FILENO, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) {
                if ((ready.revents & (POLLHUP | POLLERR)) != 0) {
                    lost_terminal();
                }
                return;
            }
            const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN) {
                lost_terminal();
            }
            if (n <= 0) {
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == ' ') {
                    keys_.press(run::Key::space);
                    keys_.release(run::Key::space);
                }
            }
        }
    }

    // Nobody can see us any more: end the effect through its own exit.
    void lost_terminal() { keys_.request_end(); }

    pc::Machine& machine_;
    run::FramePacer pacer_;
    TerminalPainter painter_;
    run::HostKeyboard keys_;
};

} // namespace

std::optional<int> show(const run::ViewOptions& options) {
    const Colours colours = environment_colours();
    if (colours == Colours::none || !isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) ||
        tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
        return std::nullopt;
    }
    modes_saved = 1;
    install_handlers();
    if (!enter_raw_mode()) {
        modes_saved = 0;
        remove_handlers();
        return std::nullopt;
    }
    int code = 0;
    try {
        auto machine = std::make_unique<pc::Machine>(options.timing);
        TerminalView view(*machine, colours);
        machine->set_frame_hook([&](const pc::Frame& frame) { view.on_frame(frame); });
        code = run::run_to_exit(*machine);
    } catch (...) {
        restore_terminal(TCSAFLUSH);
        modes_saved = 0;
        remove_handlers();
        throw;
    }
    restore_terminal(TCSAFLUSH); // keys typed while we ran do not reach the shell
    modes_saved = 0;
    remove_handlers();
    return code;
}

} // namespace terminal
