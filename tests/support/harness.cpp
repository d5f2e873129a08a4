// Child processes with bounded waits, scratch directories, a virtual X server.
#include "support/harness.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts child programs with chosen environments and output files, and waits for them with limits
// that stretch on a busy machine. Process forks in its constructor and polls for the end; run
// wraps one Process and collects its output through two temporary files. VirtualDisplay keeps an
// Xvfb as a Process and learns its display number through a pipe, and xdotool and find_window then
// run commands against that display. Once a child is reaped its status is remembered, and later
// calls rely on that instead of the process id.
extern char** environ;

namespace harness {

namespace {

// Exit status 3 stays 3, and death by SIGKILL (9) becomes 137.
int shell_status(int raw) {
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    if (WIFSIGNALED(raw)) {
        return 128 + WTERMSIG(raw);
    }
    return -1;
}

} // namespace

// With load 6 on 2 processors the factor is 3, so 10 s become 30 s; load 1 on 4 stays at 1, and
// load 40 on 2 is held to 8. A limit of zero stays zero, which running() relies on. If the load or
// the processor count cannot be read, the limit is returned unstretched.
Seconds patient(Seconds limit) {
    constexpr double MOST = 8;
    double load = 0;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    if (getloadavg(&load, 1) != 1 || count < 1) {
        return limit;
    }
    return limit * std::clamp(load / count, 1.0, MOST);
}

Process::Process(const std::vector<std::string>& argv, const Options& options) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    // Removal comes before setting, so a name in both lists ends up set.
    for (const std::string& name : options.unset_env) {
        env.erase(name);
    }
    for (const auto& [name, value] : options.set_env) {
        env[name] = value;
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env) {
        env_strings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // These pointers aim into env_strings, which must not grow or move from here until the exec.
    for (std::string& s : env_strings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Errors in the child can reach the parent only as an exit status: 126 when this setup
        // fails, 127 when the exec does.
        if (in < 0 || out < 0 || err < 0 || chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Without this the child would inherit the test's other descriptors, and a pipe's write
        // end held there would keep its reader from seeing the end of file.
        for (int fd = 3; fd < 1024; ++fd) {
            bool keep = false;
            for (int k : options.keep_fds) {
                keep = keep || k == fd;
            }
            if (!keep) {
                close(fd);
            }
        }
        setsid(); // its own session: no terminal of ours, signals only from us
        // The program is looked up in the PATH of this process, not in the one passed in envp.
        execvpe(argp[0], argp.data(), envp.data());
        _exit(127);
    }
}

Process::~Process() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child, so that no zombie is left behind.
        wait(5s);
    }
}

std::optional<int> Process::wait(Seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + patient(limit);
    while (!status_) {
        int raw = 0;
        // Asked before the deadline is checked, so even a zero limit notices a child that has
        // already ended. WNOHANG keeps the call from blocking past the limit.
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = shell_status(raw);
            break;
        }
        // An interrupted call is tried again; any other error means there is no child left to wait
        // for, and -1 ends the waiting for good.
        if (done < 0 && errno != EINTR) {
            status_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

bool Process::running() { return !wait(0s).has_value(); }

void Process::signal(int signal) {
    // running() reaps a child that has ended, so the signal cannot go to an unrelated process that
    // was given the same id.
    if (running()) {
        ::kill(pid_, signal);
    }
}

Result run(const std::vector<std::string>& argv, Seconds limit, const std::map<std::string, std::string>& set_env) {
    char out_pattern[] = "/tmp/tubes-run-XXXXXX";
    char err_pattern[] = "/tmp/tubes-run-XXXXXX";
    for (char* pattern : {out_pattern, err_pattern}) {
        // mkstemp writes the chosen name into the pattern; the child later opens the file by that
        // name and truncates it.
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
        }
        close(fd);
    }
    Result result;
    {
        // The process lives in this inner scope so that its destructor has killed a command that
        // overran before the files are read.
        Process::Options options;
        options.set_env = set_env;
        options.stdout_file = out_pattern;
        options.stderr_file = err_pattern;
        Process p(argv, options);
        const auto status = p.wait(limit);
        result.status = status ? *status : -1;
        if (!status) {
            result.err = argv.front() + " did not end within " + std::to_string(patient(limit).count()) + " s";
        }
    }
    result.out = read_text(out_pattern);
    result.err = read_text(err_pattern) + result.err;
    unlink(out_pattern);
    unlink(err_pattern);
    return result;
}

std::string Result::describe() const {
    // For -1 the prefix is dropped, since run has already put the reason into err.
    std::string text = status == -1 ? "" : "status " + std::to_string(status) + ": ";
    text += err.empty() ? "(nothing on standard error)" : err;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

bool eventually(const std::function<bool()>& ready, Seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + patient(limit);
    for (;;) {
        // Tried before the clock is looked at, so the condition is checked at least once whatever
        // the limit.
        if (ready()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

VirtualDisplay::VirtualDisplay(int width, int height, const std::vector<std::string>& server_options) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("pipe");
    }
    Process::Options options;
    options.keep_fds = {fds[1]};
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> command{"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                                     screen, "-noreset"};
    command.insert(command.end(), server_options.begin(), server_options.end());
    server_ = std::make_unique<Process>(command, options);
    // With our copy of the write end closed, an Xvfb that dies makes read return 0, and the loop
    // ends at once instead of at the deadline.
    close(fds[1]);
    std::string number;
    pollfd wait_for{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + patient(15s);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Waiting 100 ms at a time lets the loop look at the deadline while the server is silent.
        // The number may come in pieces, so reading goes on until its newline.
        if (poll(&wait_for, 1, 100) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            number.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    // SIGTERM gives Xvfb the chance to remove its lock file and socket. After a SIGKILL the
    // Process destructor does the reaping.
    server_->signal(SIGTERM);
    if (!server_->wait(5s)) {
        server_->signal(SIGKILL);
    }
}

Result xdotool(const VirtualDisplay& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run(args, 10s, {{"DISPLAY", display.name()}});
}

std::optional<unsigned long> find_window(const VirtualDisplay& display, const std::string& name) {
    const Result found = xdotool(display, {"search", "--onlyvisible", "--name", name});
    std::istringstream ids(found.out);
    unsigned long id = 0;
    // Of several matching windows the first id printed is taken.
    if (found.status != 0 || !(ids >> id)) {
        return std::nullopt;
    }
    return id;
}

} // namespace harness
