// Output files that appear only when complete.
#include "run/output_file.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace run {

namespace {

std::string reason() { return std::strerror(errno); }

// Whatever ends the process while a file is pending takes the temporary file
// with it: every signal whose default action is to end the process and that
// anyone sends on purpose (a terminal's keys, kill, timeout, a closed pipe,
// an expired alarm). The process then ends by the same signal, so the shell
// sees 128 + its number. Only one file is pending at a time; the handler
// touches nothing but this buffer, and unlink, sigaction and raise are
// async-signal-safe.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];
char pending_temp_path[4096];
volatile std::sig_atomic_t pending_armed = 0;
struct sigaction saved_actions[SIGNAL_COUNT];
bool actions_saved = false;

extern "C" void remove_pending_and_reraise(int signal) {
    if (pending_armed)
        unlink(pending_temp_path);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal); // delivered as the handler returns
}

void arm_signal_cleanup(const std::string& temp_path) {
    if (temp_path.size() >= sizeof pending_temp_path)
        return;
    std::memcpy(pending_temp_path, temp_path.c_str(), temp_path.size() + 1);
    pending_armed = 1;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        sigaction(ENDING_SIGNALS[i], &action, &saved_actions[i]);
        // A signal ignored from the start stays ignored (Ctrl+C in the shell
        // does not reach a job it started in the background).
        if (saved_actions[i].sa_handler == SIG_IGN)
            sigaction(ENDING_SIGNALS[i], &saved_actions[i], nullptr);
    }
    actions_saved = true;
}

// The handlers that were there before come back (the window's, the defaults).
void disarm_signal_cleanup() {
    pending_armed = 0;
    if (!actions_saved)
        return;
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(ENDING_SIGNALS[i], &saved_actions[i], nullptr);
    actions_saved = false;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet), so that
// replacing it keeps the links. Throws IoError naming `given` on a loop.
std::string follow_links(const std::string& given) {
    std::string path = given;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            throw IoError(given, reason());
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : directory_of(path) + target;
    }
    throw IoError(given, std::strerror(ELOOP));
}

} // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
    if (path_ == "-") {
        path_ = "standard output";
        streamed_ = true;
        fd_ = STDOUT_FILENO;
        return;
    }
    if (path_.empty())
        throw IoError(path_, "empty path");
    target_ = follow_links(path_);
    struct stat info {};
    if (stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw IoError(path_, std::strerror(EISDIR));

    const std::string directory = directory_of(target_);
    const std::string name = target_.substr(directory.size());
    if (name.empty())
        throw IoError(path_, std::strerror(EISDIR));
    // Hidden, and named after the destination, so a leftover says what it was.
    temp_path_ = directory + "." + name + ".tmp-XXXXXX";
    fd_ = mkstemp(temp_path_.data());
    if (fd_ < 0)
        throw IoError(path_, reason());
    arm_signal_cleanup(temp_path_);
}

PendingFile::~PendingFile() {
    if (streamed_)
        return;
    if (fd_ >= 0)
        close(fd_);
    if (!committed_) {
        disarm_signal_cleanup();
        unlink(temp_path_.c_str());
    }
}

void PendingFile::write(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw IoError(path_, reason());
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

void PendingFile::commit() {
    if (streamed_) {
        committed_ = true;
        return;
    }
    // mkstemp creates the file 0600. A file being replaced keeps its
    // permissions; a new one gets 0666 less the umask, as if it had been
    // opened the ordinary way.
    mode_t mode = 0;
    struct stat replaced {};
    if (stat(target_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        mode = replaced.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd_, mode) != 0)
        throw IoError(path_, reason());
    // On disk before it takes the destination's name, so that a crash cannot
    // leave a complete-looking empty file behind.
    if (fsync(fd_) != 0)
        throw IoError(path_, reason());
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        throw IoError(path_, reason());
    if (rename(temp_path_.c_str(), target_.c_str()) != 0)
        throw IoError(path_, reason());
    committed_ = true;
    disarm_signal_cleanup();
}

} // namespace run
