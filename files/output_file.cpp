// Output files that appear only when complete, and the streams written as they are.
#include "files/output_file.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace files {

namespace {

std::string reason() { return std::strerror(errno); }

// ---- Cleaning up on a signal ------------------------------------------------------
// Whatever ends the process while a file is pending takes the temporary files
// with it: every signal whose default action is to end the process and that
// anyone sends on purpose (a terminal's keys, kill, timeout, a closed pipe,
// an expired alarm). The process then ends by the same signal, so the shell
// sees 128 + its number. A recording has at most a few files pending at once
// (its output, a frame of a sequence, its trace). Each is removed through a
// descriptor of its folder, so it goes even when the folder was moved or
// renamed meanwhile; the handler touches nothing but these slots, and
// unlinkat, sigaction and raise are async-signal-safe.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];
constexpr int SLOTS = 8;
struct PendingSlot {
    volatile std::sig_atomic_t armed = 0;
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
PendingSlot pending[SLOTS];
struct sigaction saved_actions[SIGNAL_COUNT];
int armed_count = 0;

extern "C" void remove_pending_and_reraise(int signal) {
    for (PendingSlot& slot : pending)
        if (slot.armed)
            unlinkat(slot.folder, slot.name, 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal); // delivered as the handler returns
}

// The slot taken, or -1 when all are (the file is then removed only by the
// destructor).
int arm_signal_cleanup(int folder, const std::string& name) {
    int index = -1;
    for (int i = 0; i < SLOTS && index < 0; ++i)
        if (!pending[i].armed)
            index = i;
    if (index < 0 || name.size() > NAME_MAX)
        return -1;
    PendingSlot& slot = pending[index];
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.armed = 1;
    if (armed_count++ > 0)
        return index;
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
    return index;
}

// Once no file is pending, the handlers that were there before come back (the
// window's, the defaults).
void disarm_signal_cleanup(int index) {
    if (index < 0 || !pending[index].armed)
        return;
    pending[index].armed = 0;
    if (--armed_count > 0)
        return;
    for (int i = 0; i < SIGNAL_COUNT; ++i)
        sigaction(ENDING_SIGNALS[i], &saved_actions[i], nullptr);
}

// ---- What a path names ------------------------------------------------------------

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) { return path.substr(directory_of(path).size()); }

// The folder a path's last name is in, with every link resolved ("" if it
// cannot be).
std::string real_folder(const std::string& path) {
    const std::string folder = directory_of(path);
    char real[PATH_MAX];
    if (!realpath(folder.empty() ? "." : folder.c_str(), real))
        return "";
    return real;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// N, when path is entry N of this process's own descriptor folder
// (/proc/PID/fd, or a thread's /proc/PID/task/TID/fd): /dev/stdout and
// /dev/fd/N lead there.
std::optional<int> descriptor_named(const std::string& path) {
    const std::string name = name_of(path);
    if (!all_digits(name) || name.size() > 9)
        return std::nullopt;
    const std::string folder = real_folder(path);
    const std::string own = "/proc/" + std::to_string(getpid());
    bool ours = folder == own + "/fd";
    const std::string task = own + "/task/";
    if (!ours && folder.size() > task.size() + 3 && folder.compare(0, task.size(), task) == 0 &&
        folder.compare(folder.size() - 3, 3, "/fd") == 0)
        ours = all_digits(std::string_view(folder).substr(task.size(), folder.size() - task.size() - 3));
    if (!ours)
        return std::nullopt;
    return std::stoi(name);
}

struct Resolved {
    enum class Kind { file, descriptor, node } kind = Kind::file;
    std::string target; // file and node: the path to open, its links followed
    int descriptor = -1;
};

Resolved by_type(const std::string& given, const std::string& path, const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return {Resolved::Kind::file, path};
    if (S_ISDIR(info.st_mode))
        throw IoError(given, std::strerror(EISDIR));
    // A disk is not a recording's place: writing one in place would overwrite
    // what is on it.
    if (S_ISBLK(info.st_mode))
        throw IoError(given, "is a block device; tubes writes files, pipes, sockets and character devices");
    return {Resolved::Kind::node, path}; // a character device, a FIFO, a socket
}

// Follows a chain of symbolic links to what it ends at (which need not exist
// yet), so that replacing a file keeps the links. Throws IoError naming
// `given`.
Resolved resolve(const std::string& given) {
    if (given == "-")
        return {Resolved::Kind::descriptor, "", STDOUT_FILENO};
    if (given.empty())
        throw IoError(given, "empty path");
    std::string path = given;
    for (int depth = 0; depth < 40; ++depth) {
        if (const auto fd = descriptor_named(path)) {
            if (fcntl(*fd, F_GETFD) < 0)
                throw IoError(given, "descriptor " + std::to_string(*fd) + " is not open");
            return {Resolved::Kind::descriptor, "", *fd};
        }
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            return {Resolved::Kind::file, path}; // a new file, or an error that creating it reports
        if (!S_ISLNK(info.st_mode))
            return by_type(given, path, info);
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0)
            throw IoError(given, reason());
        target[n] = '\0';
        // Another process's descriptor in /proc links to what it has open, by
        // a name that is no path ("pipe:[1234]"): opening the link itself
        // opens that.
        if (target[0] != '/' && real_folder(path).rfind("/proc/", 0) == 0) {
            if (stat(path.c_str(), &info) != 0)
                throw IoError(given, reason());
            return by_type(given, path, info);
        }
        path = target[0] == '/' ? std::string(target) : directory_of(path) + target;
    }
    throw IoError(given, std::strerror(ELOOP));
}

// /dev holds the system's devices: a file made there, or renamed over one of
// them, breaks the machine. Its own file system only: /dev/shm is another.
bool in_dev(const std::string& folder) {
    if (folder != "/dev" && folder.rfind("/dev/", 0) != 0)
        return false;
    struct stat dev {
    }, here{};
    return stat("/dev", &dev) != 0 || stat(folder.c_str(), &here) != 0 || dev.st_dev == here.st_dev;
}

int open_node(const std::string& given, const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw IoError(given, reason());
    int fd = -1;
    if (S_ISSOCK(info.st_mode)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            throw IoError(given, std::strerror(ENAMETOOLONG));
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw IoError(given, reason());
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            close(fd);
            throw IoError(given, std::strerror(error));
        }
        return fd;
    }
    // A FIFO's open waits for its reader, as a shell's redirection does.
    do
        fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw IoError(given, reason());
    return fd;
}

const char* const TERMINAL = "is a terminal; redirect it to a file or a pipe";

// A hidden name beside the destination's, ".NAME.tmp-" and six characters, so
// a leftover says what it was; NAME shortened (at a character's start) so the
// whole keeps within the folder's limit on a name's length.
constexpr char TEMP_MARK[] = ".tmp-";
constexpr size_t TEMP_RANDOM = 6;

std::string temp_prefix(int folder, const std::string& name) {
    long limit = fpathconf(folder, _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    const size_t room = static_cast<size_t>(limit) - 1 - (sizeof TEMP_MARK - 1) - TEMP_RANDOM;
    size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep; // not inside a UTF-8 sequence
    // Built by appending: GCC 12 at -O3 sees a string's operator+ on a
    // temporary as overlapping copies (-Wrestrict) where there are none.
    std::string prefix(1, '.');
    prefix.append(name, 0, keep);
    prefix += TEMP_MARK;
    return prefix;
}

bool descriptors_closed[3] = {false, false, false};

} // namespace

std::string shown_name(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        }
    }
    return out;
}

bool is_stream(const std::string& path) { return resolve(path).kind != Resolved::Kind::file; }

std::optional<int> own_descriptor(const std::string& path) {
    const Resolved resolved = resolve(path);
    if (resolved.kind != Resolved::Kind::descriptor)
        return std::nullopt;
    return resolved.descriptor;
}

void hold_standard_descriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        descriptors_closed[fd] = true;
        // The lowest free number: this one, since those below are open now.
        // Read-only, so that writing it still fails as writing a closed one
        // does (--help >&- still reports that nothing could be written).
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

bool standard_output_closed() { return descriptors_closed[STDOUT_FILENO]; }

PendingFile::PendingFile(std::string path, bool leftovers, bool files_only) : path_(std::move(path)) {
    const Resolved resolved = resolve(path_);
    if (files_only && resolved.kind != Resolved::Kind::file)
        throw IoError(path_, "is not a file, and this output is written only to files");
    if (path_ == "-")
        path_ = "standard output";
    if (resolved.kind == Resolved::Kind::descriptor) {
        streamed_ = true;
        owned_ = false;
        fd_ = resolved.descriptor;
        if (fd_ == STDOUT_FILENO && standard_output_closed())
            throw IoError(path_, "standard output is closed");
        if (isatty(fd_))
            throw IoError(path_, TERMINAL);
        return;
    }
    if (resolved.kind == Resolved::Kind::node) {
        streamed_ = true;
        fd_ = open_node(path_, resolved.target);
        if (isatty(fd_)) {
            close(fd_);
            fd_ = -1;
            throw IoError(path_, TERMINAL);
        }
        return;
    }

    const std::string& target = resolved.target;
    name_ = name_of(target);
    if (name_.empty() || name_ == "." || name_ == "..")
        throw IoError(path_, std::strerror(EISDIR));
    const std::string folder = directory_of(target);
    if (in_dev(real_folder(target)))
        throw IoError(path_, "tubes makes no files in /dev");
    folder_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        throw IoError(path_, reason());

    const std::string prefix = temp_prefix(folder_, name_);
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_name_ = prefix;
        for (size_t i = 0; i < TEMP_RANDOM; ++i)
            temp_name_ += LETTERS[random() % (sizeof LETTERS - 1)];
        fd_ = openat(folder_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            close(folder_);
            folder_ = -1;
            throw IoError(path_, std::strerror(error));
        }
    }
    const std::string through_fd = "/proc/self/fd/" + std::to_string(fd_);
    temp_path_ = access(through_fd.c_str(), F_OK) == 0 ? through_fd : folder + temp_name_;
    slot_ = arm_signal_cleanup(folder_, temp_name_);
    if (leftovers)
        note_leftovers();
}

PendingFile::~PendingFile() {
    if (streamed_) {
        if (owned_ && fd_ >= 0)
            close(fd_);
        return;
    }
    if (fd_ >= 0)
        close(fd_);
    if (!committed_) {
        unlinkat(folder_, temp_name_.c_str(), 0);
        disarm_signal_cleanup(slot_);
    }
    close(folder_);
}

// Temporary files of this destination's pattern that an earlier run left (a
// SIGKILL, a lost power): older than this one's and open in no process, as
// far as /proc shows. Named in one line; removing them is the user's choice.
void PendingFile::note_leftovers() const {
    const std::string prefix = temp_prefix(folder_, name_);
    struct stat ours {};
    fstat(fd_, &ours);
    const int listing = dup(folder_);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    std::vector<std::pair<std::string, struct stat>> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + TEMP_RANDOM || name.compare(0, prefix.size(), prefix) != 0 ||
            name == temp_name_)
            continue;
        struct stat info {};
        if (fstatat(folder_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        const bool older = info.st_mtim.tv_sec < ours.st_mtim.tv_sec ||
                           (info.st_mtim.tv_sec == ours.st_mtim.tv_sec && info.st_mtim.tv_nsec < ours.st_mtim.tv_nsec);
        if (older)
            found.emplace_back(name, info);
    }
    closedir(dir);
    if (found.empty())
        return;

    std::set<std::pair<dev_t, ino_t>> open_files;
    if (DIR* processes = opendir("/proc")) {
        while (const dirent* process = readdir(processes)) {
            if (!all_digits(process->d_name))
                continue;
            const std::string fds = std::string("/proc/") + process->d_name + "/fd";
            DIR* descriptors = opendir(fds.c_str());
            if (!descriptors)
                continue;
            while (const dirent* fd = readdir(descriptors)) {
                struct stat info {};
                if (all_digits(fd->d_name) && stat((fds + "/" + fd->d_name).c_str(), &info) == 0)
                    open_files.emplace(info.st_dev, info.st_ino);
            }
            closedir(descriptors);
        }
        closedir(processes);
    }
    std::string names;
    size_t count = 0;
    for (const auto& [name, info] : found) {
        if (open_files.count({info.st_dev, info.st_ino}))
            continue;
        if (++count <= 3)
            names += (count > 1 ? ", " : "") + name;
    }
    if (count == 0)
        return;
    if (count > 3)
        names += " and " + std::to_string(count - 3) + " more";
    std::fprintf(stderr, "tubes: %s: left beside it by an earlier run that did not finish, and not removed: %s\n",
                 shown_name(path_).c_str(), shown_name(names).c_str());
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
        size_ += static_cast<uint64_t>(written);
    }
}

void PendingFile::write_at(size_t offset, const void* data, size_t size) {
    if (streamed_)
        throw IoError(path_, std::strerror(ESPIPE));
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd_, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw IoError(path_, reason());
        bytes += written;
        offset += static_cast<size_t>(written);
        size -= static_cast<size_t>(written);
    }
}

void PendingFile::commit() {
    if (streamed_) {
        committed_ = true;
        if (owned_) {
            const int fd = fd_;
            fd_ = -1;
            if (close(fd) != 0 && errno != EINTR)
                throw IoError(path_, reason());
        }
        return;
    }
    // The temporary file was made 0600. A file being replaced keeps its
    // permissions; a new one gets 0666 less the umask, as if it had been
    // opened the ordinary way. Should something other than a file have
    // taken the name meanwhile, it is left as it is.
    mode_t mode = 0;
    struct stat replaced {};
    if (fstatat(folder_, name_.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(replaced.st_mode))
            throw IoError(path_, "is no longer a file; it was not replaced");
        mode = replaced.st_mode & 07777;
    } else {
        mode = new_file_mode();
    }
    if (fchmod(fd_, mode) != 0)
        throw IoError(path_, reason());
    // On disk before it takes the destination's name, so that a crash cannot
    // leave a complete-looking empty file behind.
    if (fsync(fd_) != 0)
        throw IoError(path_, reason());
    struct stat written {};
    if (fstat(fd_, &written) == 0)
        size_ = static_cast<uint64_t>(written.st_size);
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        throw IoError(path_, reason());
    if (renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0)
        throw IoError(path_, reason());
    committed_ = true;
    disarm_signal_cleanup(slot_);
}

mode_t new_file_mode() {
    const mode_t mask = umask(0); // the only way to read it is to set it
    umask(mask);
    return 0666 & ~mask;
}

} // namespace files
