// Output files that appear only when complete.
#include "run/output_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace run {

namespace {

std::string reason() { return std::strerror(errno); }

// If the user interrupts a long recording, the temporary file goes with it.
// Only one file is pending at a time; the handler touches nothing but this
// buffer, and unlink and raise are async-signal-safe.
char pending_temp_path[4096];
volatile std::sig_atomic_t pending_armed = 0;

extern "C" void remove_pending_and_reraise(int signal) {
    if (pending_armed)
        unlink(pending_temp_path);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void arm_signal_cleanup(const std::string& temp_path) {
    if (temp_path.size() >= sizeof pending_temp_path)
        return;
    std::memcpy(pending_temp_path, temp_path.c_str(), temp_path.size() + 1);
    pending_armed = 1;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void disarm_signal_cleanup() { pending_armed = 0; }

} // namespace

PendingFile::PendingFile(std::string path) : path_(std::move(path)) {
    if (path_.empty())
        throw IoError(path_, "empty path");
    struct stat info {};
    if (stat(path_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw IoError(path_, std::strerror(EISDIR));

    const size_t slash = path_.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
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
    // mkstemp creates the file 0600; the destination gets 0666 less the umask,
    // as if it had been opened the ordinary way.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd_, 0666 & ~mask) != 0)
        throw IoError(path_, reason());
    // On disk before it takes the destination's name, so that a crash cannot
    // leave a complete-looking empty file behind.
    if (fsync(fd_) != 0)
        throw IoError(path_, reason());
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        throw IoError(path_, reason());
    if (rename(temp_path_.c_str(), path_.c_str()) != 0)
        throw IoError(path_, reason());
    committed_ = true;
    disarm_signal_cleanup();
}

} // namespace run
