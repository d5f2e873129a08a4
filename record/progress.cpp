// The progress line, fitted to the terminal on standard error.
#include "record/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace record {

namespace {

// The columns of the terminal on standard error, read at each update so that a
// resized terminal is followed; 80 when it does not say.
int terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

std::string progress_text(uint64_t done, uint64_t total, long long seconds_left, int columns) {
    const int percent = static_cast<int>(done * 100 / total);
    char head[64], tail[64];
    std::snprintf(head, sizeof head, "tubes: frame %llu of %llu", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total));
    std::snprintf(tail, sizeof tail, "%3d%%, %lld:%02lld left", percent, seconds_left / 60, seconds_left % 60);
    const int room = columns - 1; // the last column would leave the cursor waiting to wrap
    if (columns > 40) {
        constexpr int MOST = 40, LEAST = 10;
        const int bar = std::min<int>(MOST, room - static_cast<int>(std::strlen(head) + std::strlen(tail)) - 4);
        if (bar >= LEAST) {
            const int filled = static_cast<int>(done * static_cast<uint64_t>(bar) / total);
            return std::string(head) + " [" + std::string(filled, '=') + std::string(bar - filled, ' ') + "] " + tail;
        }
        std::string plain = std::string(head) + ", " + tail;
        if (static_cast<int>(plain.size()) <= room)
            return plain;
    }
    std::string alone = "tubes: " + std::to_string(percent) + "%";
    if (static_cast<int>(alone.size()) > room)
        alone = std::to_string(percent) + "%";
    return static_cast<int>(alone.size()) <= room ? alone : std::string();
}

ProgressLine::ProgressLine(bool enabled, uint64_t total) : enabled_(enabled), total_(total), start_(Clock::now()) {}

ProgressLine::~ProgressLine() {
    if (shown_)
        std::fputs("\n", stderr);
}

void ProgressLine::update(uint64_t done) {
    if (!enabled_)
        return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500) ||
        (shown_ && now - last_ < std::chrono::milliseconds(100) && done != total_))
        return;
    last_ = now;
    shown_ = true;
    // What is left at the pace so far, to the next whole second.
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const auto left = static_cast<long long>(elapsed * double(total_ - done) / double(done) + 0.999);
    const int columns = terminal_columns();
    show(progress_text(done, total_, left, columns), columns);
}

void ProgressLine::say(const std::string& line) {
    if (shown_) {
        show(line, terminal_columns());
        std::fputs("\n", stderr);
        shown_ = false;
        width_ = 0;
        last_ = {};
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

void ProgressLine::end(const std::string& text) {
    if (!enabled_)
        return;
    // Whole, even where it is wider than the terminal: nothing overwrites it.
    // A run too quick for the progress line still says what it wrote.
    show(text, terminal_columns());
    shown_ = true; // the destructor ends the line
}

void ProgressLine::show(std::string text, int columns) {
    // Spaces over what a longer line before left, within the same width.
    const size_t room = static_cast<size_t>(std::max(columns - 1, 0));
    const size_t shown = text.size();
    if (text.size() < width_)
        text.append(std::min(width_, room) - std::min(text.size(), std::min(width_, room)), ' ');
    width_ = shown;
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
}

std::string readable_size(uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* UNITS[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    size_t unit = 0;
    // 999.95 KB would print as "1000.0": it is 1.0 MB.
    while (value >= 999.5 && unit + 1 < std::size(UNITS)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, UNITS[unit]);
    return text;
}

} // namespace record
