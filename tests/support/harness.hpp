// Running the built `tubes` and the programs that watch it (a virtual X server,
// tmux, xdotool), every wait bounded.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harness {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

// A child process. The destructor kills it if it is still running.
class Process {
public:
    struct Options {
        std::filesystem::path cwd = ".";
        std::map<std::string, std::string> set_env; // added or replaced
        std::vector<std::string> unset_env;
        std::filesystem::path stdout_file = "/dev/null";
        std::filesystem::path stderr_file = "/dev/null";
        std::vector<int> keep_fds; // descriptors the child inherits besides 0, 1 and 2
    };

    Process(const std::vector<std::string>& argv, const Options& options);
    Process(const std::vector<std::string>& argv) : Process(argv, Options{}) {}
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status as a shell gives it (128 + signal when killed), or
    // nothing if it has not ended within `limit`, made patient.
    std::optional<int> wait(Seconds limit);
    bool running();
    void signal(int signal);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A wait's limit, stretched by how busy the machine is: times the 1-minute load
// average over the processors this process may run on, from 1 to 8 times.
// Every wait below goes through it, so on a loaded machine (two suites at once
// on a 2-core runner, each starting servers and emulators) a wait that would
// succeed is given the time, while a wait that succeeds returns as soon as
// before.
Seconds patient(Seconds limit);

// Runs a command to its end (at most `limit`, made patient) and returns its
// status, its output and its standard error.
struct Result {
    int status = -1; // -1: it did not end in time (and was killed)
    std::string out;
    std::string err;
    // "status N: <its standard error>", or that it did not end in time: for
    // the message of a failed assertion.
    std::string describe() const;
};
Result run(const std::vector<std::string>& argv, Seconds limit = 10s,
           const std::map<std::string, std::string>& set_env = {});

// Polls `ready` every 20 ms for at most `limit`, made patient.
bool eventually(const std::function<bool()>& ready, Seconds limit);

std::string read_text(const std::filesystem::path& path); // "" when missing

// A virtual X server of its own: Xvfb picks a free display number and says it.
class VirtualDisplay {
public:
    // Xvfb with a screen of width x height; `options` go on its command line
    // as well (`-extension MIT-SHM` takes shared memory away, as over a network).
    VirtualDisplay(int width, int height, const std::vector<std::string>& options = {});
    ~VirtualDisplay();
    const std::string& name() const { return name_; } // ":N"

private:
    std::unique_ptr<Process> server_;
    std::string name_;
};

// xdotool with args, on display.
Result xdotool(const VirtualDisplay& display, std::vector<std::string> args);
// The X window id of the visible window whose name matches the regular
// expression `name`, if there is one now.
std::optional<unsigned long> find_window(const VirtualDisplay& display, const std::string& name);

} // namespace harness
