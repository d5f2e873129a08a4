// Output files that appear only when complete, and the streams written as they are.
#include "files/output_file.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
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
// sees 128 + its number. A recording has a few files pending at once (its
// output, its trace), and a PNG sequence as many frames as its workers are
// writing, a few for each core, and those that replace earlier files, which
// wait until the whole recording is done; the slots are untouched memory
// until used.
// Each is removed through a descriptor of its folder, so it goes even when the
// folder was moved or renamed meanwhile; the handler touches nothing but these
// slots, and unlinkat, sigaction and raise are async-signal-safe. The workers
// arm and disarm slots at once, under a lock that the handler never takes.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
constexpr int SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];
constexpr int SLOTS = PENDING_SLOTS;
struct PendingSlot {
    std::atomic<int> armed{0}; // lock-free, so the handler may read it
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
PendingSlot pending[SLOTS];
struct sigaction saved_actions[SIGNAL_COUNT];
int armed_count = 0;
std::mutex arming;

extern "C" void remove_pending_and_reraise(int signal) {
    for (PendingSlot& slot : pending)
        if (slot.armed.load(std::memory_order_acquire))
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
    const std::lock_guard lock(arming);
    int index = -1;
    for (int i = 0; i < SLOTS && index < 0; ++i)
        if (!pending[i].armed.load(std::memory_order_relaxed))
            index = i;
    if (index < 0 || name.size() > NAME_MAX)
        return -1;
    PendingSlot& slot = pending[index];
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.armed.store(1, std::memory_order_release);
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
    const std::lock_guard lock(arming);
    if (index < 0 || !pending[index].armed.load(std::memory_order_relaxed))
        return;
    pending[index].armed.store(0, std::memory_order_release);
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

// Standard error was found on a disk, and /dev/null put in its place.
bool stderr_on_disk = false;

const char* const BLOCK_DEVICE = "is a block device; tubes writes files, pipes, sockets and character devices";

// What is there, for a path found to be no link.
Destination by_type(const std::string& given, const std::string& path, const struct stat& info) {
    if (S_ISDIR(info.st_mode))
        throw IoError(given, std::strerror(EISDIR));
    // A disk is not a recording's place: writing one in place would overwrite
    // what is on it.
    if (S_ISBLK(info.st_mode))
        throw IoError(given, BLOCK_DEVICE);
    Destination found;
    found.kind = S_ISREG(info.st_mode) ? Destination::Kind::file : Destination::Kind::node;
    found.target = path; // a node: a character device, a FIFO, a socket
    found.exists = true;
    found.type = info.st_mode & S_IFMT;
    found.device = info.st_dev;
    found.inode = info.st_ino;
    return found;
}

// One of the process's own descriptors, by what it has open: the same
// classification as a path's, so that standard output on a disk is refused
// as the disk's own name is.
Destination by_descriptor(const std::string& given, int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        throw IoError(given, errno == EBADF ? "descriptor " + std::to_string(fd) + " is not open" : reason());
    if (S_ISBLK(info.st_mode) || (fd == STDERR_FILENO && stderr_on_disk))
        throw IoError(given == "-" ? "standard output" : given, BLOCK_DEVICE);
    Destination found;
    found.kind = Destination::Kind::descriptor;
    found.descriptor = fd;
    found.exists = true;
    found.type = info.st_mode & S_IFMT;
    found.device = info.st_dev;
    found.inode = info.st_ino;
    return found;
}

// A file not made yet: its folder, by device and inode, and its name there;
// the folder's path as written when it cannot be looked at (making the file
// then fails, with the reason).
Destination new_file(const std::string& path) {
    Destination found;
    found.target = path;
    found.name = name_of(path);
    struct stat folder {};
    const std::string directory = directory_of(path);
    if (stat(directory.empty() ? "." : directory.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode)) {
        found.device = folder.st_dev;
        found.inode = folder.st_ino;
    } else {
        found.name = path;
    }
    return found;
}

} // namespace

bool Destination::same_as(const Destination& other) const {
    return exists == other.exists && device == other.device && inode == other.inode && name == other.name;
}

// Follows a chain of symbolic links to what it ends at (which need not exist
// yet), so that replacing a file keeps the links.
Destination destination(const std::string& given) {
    if (given == "-")
        return by_descriptor(given, STDOUT_FILENO);
    if (given.empty())
        throw IoError(given, "empty path");
    std::string path = given;
    for (int depth = 0; depth < 40; ++depth) {
        if (const auto fd = descriptor_named(path))
            return by_descriptor(given, *fd);
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            return new_file(path); // or an error that making it reports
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

namespace {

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
    if (!S_ISFIFO(info.st_mode)) {
        do
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            throw IoError(given, reason());
        return fd;
    }
    // A FIFO's open waits for its reader, as a shell's redirection does; one
    // that has waited a second says so, once, rather than hang without a word.
    // Opened without waiting, it fails (ENXIO) until a reader is there.
    const auto start = std::chrono::steady_clock::now();
    bool said = false;
    for (;;) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0)
            break;
        if (errno != ENXIO && errno != EINTR)
            throw IoError(given, reason());
        if (!said && std::chrono::steady_clock::now() - start >= std::chrono::seconds(1)) {
            std::fprintf(stderr, "tubes: %s: waiting for a reader of this FIFO\n", shown_name(given).c_str());
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // From now on writes wait for the reader, as they would have.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        throw IoError(given, std::strerror(error));
    }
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

bool is_stream(const std::string& path) { return destination(path).kind != Destination::Kind::file; }

std::optional<int> own_descriptor(const std::string& path) {
    const Destination resolved = destination(path);
    if (resolved.kind != Destination::Kind::descriptor)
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

void keep_messages_off_disks() {
    struct stat info {};
    if (fstat(STDERR_FILENO, &info) != 0 || !S_ISBLK(info.st_mode))
        return;
    stderr_on_disk = true;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != STDERR_FILENO) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

PendingFile::PendingFile(std::string path, bool leftovers, bool files_only) : path_(std::move(path)) {
    const Destination resolved = destination(path_);
    if (files_only && resolved.kind != Destination::Kind::file)
        throw IoError(path_, "is not a file, and this output is written only to files");
    if (path_ == "-")
        path_ = "standard output";
    if (resolved.kind == Destination::Kind::descriptor) {
        streamed_ = true;
        owned_ = false;
        fd_ = resolved.descriptor;
        if (fd_ == STDOUT_FILENO && standard_output_closed())
            throw IoError(path_, "standard output is closed");
        if (isatty(fd_))
            throw IoError(path_, TERMINAL);
        return;
    }
    if (resolved.kind == Destination::Kind::node) {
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
    target_ = target;
    name_ = name_of(target);
    if (name_.empty() || name_ == "." || name_ == "..")
        throw IoError(path_, std::strerror(EISDIR));
    const std::string folder = directory_of(target);
    if (in_dev(real_folder(target)))
        throw IoError(path_, "tubes makes no files in /dev");
    folder_ = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0 && errno == ENOENT)
        throw IoError(path_, missing_folder(folder));
    if (folder_ < 0)
        throw IoError(path_, reason());

    // The temporary file is locked for as long as this process has it, so that
    // another run looking for leftovers knows it is no leftover (a lock goes
    // with its process, however that ends). Made unnamed, locked, then given
    // its name, it is never seen unlocked; where the file system cannot make
    // an unnamed file, it is made by name and locked at once, and the other
    // run's look at /proc covers the moment between.
    const std::string prefix = temp_prefix(folder_, name_);
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Seeded once a thread: a PNG sequence makes a file a frame on every core.
    thread_local std::mt19937 random{std::random_device{}()};
    const auto fail = [&](int error) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        close(folder_);
        folder_ = -1;
        throw IoError(path_, std::strerror(error));
    };
    int unnamed = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        fail(errno);
    if (unnamed >= 0)
        flock(unnamed, LOCK_EX);
    const std::string unnamed_path = "/proc/self/fd/" + std::to_string(unnamed);
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_name_ = prefix;
        for (size_t i = 0; i < TEMP_RANDOM; ++i)
            temp_name_ += LETTERS[random() % (sizeof LETTERS - 1)];
        if (unnamed >= 0) {
            if (linkat(AT_FDCWD, unnamed_path.c_str(), folder_, temp_name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                fd_ = unnamed;
                break;
            }
            if (errno == EEXIST && attempt < 100)
                continue;
            // No /proc, or a file system that will not link it: by name.
            close(unnamed);
            unnamed = -1;
        }
        fd_ = openat(folder_, temp_name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            flock(fd_, LOCK_EX);
        else if (errno != EEXIST || attempt >= 100)
            fail(errno);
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
    // Removed before it is closed: never under its name without its lock.
    if (!committed_) {
        unlinkat(folder_, temp_name_.c_str(), 0);
        disarm_signal_cleanup(slot_);
    }
    if (fd_ >= 0)
        close(fd_);
    close(folder_);
}

namespace {

// Whether the temporary file `name`, seen as `seen`, is no leftover: gone or
// replaced since, or locked by its owner, a process still running. Its name is
// looked at once more after the lock: an owner lets go only once the file has
// its real name, so a file still under its temporary name with no lock on it
// has no owner left (or one that made it by name and has yet to lock it,
// which /proc shows). One that cannot be opened (another user's) is not known
// to be in use.
bool no_leftover(int folder, const std::string& name, const struct stat& seen) {
    const auto same = [&](const struct stat& info) { return info.st_dev == seen.st_dev && info.st_ino == seen.st_ino; };
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP;
    struct stat info {};
    bool in_use = fstat(fd, &info) != 0 || !same(info);
    if (!in_use && flock(fd, LOCK_SH | LOCK_NB) != 0)
        in_use = errno == EWOULDBLOCK;
    close(fd); // and with it the shared lock, if it was taken
    struct stat now {};
    return in_use || fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same(now);
}

// The files any process has open, by device and inode, as far as /proc shows.
std::set<std::pair<dev_t, ino_t>> open_anywhere() {
    std::set<std::pair<dev_t, ino_t>> open_files;
    DIR* processes = opendir("/proc");
    if (!processes)
        return open_files;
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
    return open_files;
}

} // namespace

void PendingFile::note_leftovers() const {
    // The destination's name as its temporary files hold it: shortened, as
    // temp_prefix() shortens it.
    const std::string prefix = temp_prefix(folder_, name_);
    const std::string kept = prefix.substr(1, prefix.size() - 1 - (sizeof TEMP_MARK - 1));
    note_leftovers(path_, [&](std::string_view name) { return name == kept; });
}

// Temporary files of the destinations `ours` takes that an earlier run left
// (a SIGKILL, a lost power): older than this one's, and with no running
// process behind them: unlocked, open in no process as far as /proc shows,
// and both still so when looked at again just before the line is printed,
// since a run that was finishing meanwhile takes its file away. Named in one
// line; removing them is the user's choice.
void PendingFile::note_leftovers(const std::string& shown_as, const std::function<bool(std::string_view)>& ours) const {
    struct stat own {};
    fstat(fd_, &own);
    const int listing = dup(folder_);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    // ".NAME.tmp-" and six letters or digits.
    const auto is_temporary = [&](const std::string& name) {
        const size_t mark = name.size() - TEMP_RANDOM - (sizeof TEMP_MARK - 1);
        if (name.size() < 1 + (sizeof TEMP_MARK - 1) + TEMP_RANDOM + 1 || name[0] != '.' ||
            name.compare(mark, sizeof TEMP_MARK - 1, TEMP_MARK) != 0 || name == temp_name_)
            return false;
        for (size_t i = name.size() - TEMP_RANDOM; i < name.size(); ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return false;
        return ours(std::string_view(name).substr(1, mark - 1));
    };
    const auto older = [&](const struct stat& info) {
        return info.st_mtim.tv_sec < own.st_mtim.tv_sec ||
               (info.st_mtim.tv_sec == own.st_mtim.tv_sec && info.st_mtim.tv_nsec < own.st_mtim.tv_nsec);
    };
    std::vector<std::pair<std::string, struct stat>> found;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (!is_temporary(name) || fstatat(folder_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || !older(info) || no_leftover(folder_, name, info))
            continue;
        found.emplace_back(name, info);
    }
    closedir(dir);
    if (found.empty())
        return;

    const auto open_files = open_anywhere();
    std::string names;
    size_t count = 0;
    for (const auto& [name, info] : found) {
        if (open_files.count({info.st_dev, info.st_ino}) || no_leftover(folder_, name, info))
            continue;
        if (++count <= 3)
            names += (count > 1 ? ", " : "") + name;
    }
    if (count == 0)
        return;
    if (count > 3)
        names += " and " + std::to_string(count - 3) + " more";
    std::fprintf(stderr, "tubes: %s: left beside it by an earlier run that did not finish, and not removed: %s\n",
                 shown_name(shown_as).c_str(), shown_name(names).c_str());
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
    finish_writing();
    if (renameat(folder_, temp_name_.c_str(), folder_, name_.c_str()) != 0)
        throw IoError(path_, reason());
    committed_ = true;
    disarm_signal_cleanup(slot_);
    struct stat info {};
    if (fstat(fd_, &info) == 0)
        placed_ = {target_, info.st_dev, info.st_ino};
    // Closed, and so unlocked, only once it has its name: a run looking for
    // leftovers never finds it under the temporary name with no lock on it.
    // Its bytes are on disk already, so closing has nothing left to report.
    const int fd = fd_;
    fd_ = -1;
    close(fd);
}

bool PendingFile::replaces() const {
    struct stat there {};
    return !streamed_ && fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
}

void withdraw(int folder, const std::string& name, const PendingFile::Placed& placed) {
    struct stat there {};
    if (placed.inode != 0 && fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == placed.device && there.st_ino == placed.inode)
        unlinkat(folder, name.c_str(), 0);
}

void PendingFile::finish_writing() {
    if (streamed_ || written_)
        return;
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
    written_ = true;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0); // the only way to read it is to set it
    umask(mask);
    return 0666 & ~mask;
}

std::string missing_folder(const std::string& folder) {
    return folder.empty() || folder == "." ? "the current directory has been removed"
                                           : "the folder " + folder + " does not exist";
}

} // namespace files
