// The recorder's progress line on stderr: the frame, a bar, the time left,
// redrawn in place, and at the end what was written.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace record {

// What the line says in a terminal this many columns wide: never as wide as
// the terminal, so the cursor never wraps to a new line and each update
// overwrites the last in place. The bar narrows first, then goes; at 40
// columns or fewer the percentage is left alone.
std::string progress_text(uint64_t done, uint64_t total, long long seconds_left, int columns);

// The line appears only once a run has lasted half a second, so short
// recordings stay quiet, and redraws ten times a second.
class ProgressLine {
public:
    ProgressLine(bool enabled, uint64_t total);
    ~ProgressLine(); // ends the line if it was shown
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(uint64_t done);
    // A line of its own on stderr, said whether or not the progress line is
    // shown; the progress line comes back below it at the next update.
    void say(const std::string& line);
    // The line's last words, in place of the last update: what the recording
    // wrote. Said wherever the line would be shown (a terminal), even when the
    // run was too quick for it to appear.
    void end(const std::string& text);

private:
    using Clock = std::chrono::steady_clock;
    void show(std::string text, int columns);

    bool enabled_;
    uint64_t total_;
    Clock::time_point start_;
    Clock::time_point last_{};
    bool shown_ = false;
    size_t width_ = 0; // of the text last shown
};

// A size as people read it: "812 bytes", "3.4 KB", "281 KB", "9.9 GB" (powers
// of 1000, as file managers and `ls -h --si` give them).
std::string readable_size(uint64_t bytes);

} // namespace record
