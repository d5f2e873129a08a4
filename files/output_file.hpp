// Output files that appear only when complete: written under a temporary name in
// the destination's directory, then renamed over the destination in one step.
// Only a regular file (or a name that does not exist yet) is replaced so: "-",
// one of the process's own descriptors named by path (/dev/stdout,
// /proc/self/fd/N), a character device, a FIFO or a socket is written as it
// is, in order, as the bytes come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace files {

// An output file could not be written: the path and the reason, for the message.
struct IoError : std::runtime_error {
    IoError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), path(path), reason(reason) {}
    std::string path;
    std::string reason;
};

// Why a file cannot be made when the folder it goes in is not there, in the
// words every output uses: "the folder frames/ does not exist".
std::string missing_folder(const std::string& folder);

// Where an output's path leads, whatever route it takes: a name, symbolic
// links, "-", /dev/stdout and /dev/stderr, /dev/fd/N, /proc/self/fd/N. Throws
// IoError naming path for a loop, a folder, a descriptor that is not open, and
// a block device however it is reached (standard output open on one too).
struct Destination {
    enum class Kind {
        file,       // a regular file, or a name where one will be made
        descriptor, // one of this process's own
        node,       // a character device, a FIFO, a socket
    };
    Kind kind = Kind::file;
    std::string target; // file and node: the path to open, every link followed
    int descriptor = -1;
    // What it is, the same whatever the route: the device and inode of what
    // is there (for a descriptor, of what it has open); for a file not made
    // yet, its folder's and its name in that folder.
    bool exists = false;
    mode_t type = 0; // S_IFREG, S_IFIFO, ... when it exists
    dev_t device = 0;
    ino_t inode = 0;
    std::string name; // a file not made yet: its name
    bool same_as(const Destination& other) const;
};
Destination destination(const std::string& path);

// Whether path is written as a stream (the cases above) rather than replaced.
// Throws as destination() does.
bool is_stream(const std::string& path);

// The descriptor of this process that path names: 1 for "-", N for
// /dev/stdout, /dev/fd/N, /proc/self/fd/N and links to them.
std::optional<int> own_descriptor(const std::string& path);

// Descriptors 0, 1 and 2 that were closed when the program started; a file it
// opens would take their number. Each gets /dev/null in its place, read-only,
// so that writing it fails as before, and is remembered as closed.
void hold_standard_descriptors();
bool standard_output_closed(); // found closed by hold_standard_descriptors()
// Standard error on a block device (2> a disk's node) would have the
// program's messages written over what the disk holds: they go to /dev/null
// instead, and the exit status alone tells how the run ended. Descriptor 2
// as an output is still refused as the disk it was.
void keep_messages_off_disks();

// Temporary files that a signal ending the process removes: at most this many
// at once (any more are removed only when their PendingFile goes).
constexpr int PENDING_SLOTS = 4096;

class PendingFile {
public:
    // Creates the temporary file beside path, so that a missing or unwritable
    // directory fails here, before any work; or opens the stream. A path that
    // is a symbolic link stands for the file it points to: that file is
    // replaced, the link kept. Nothing is ever created in /dev, nor a terminal
    // written. With note_leftovers, temporary files of this name that earlier
    // runs left behind are named on stderr (they are not removed: another
    // program may still be writing them). Throws IoError naming path.
    // With files_only, a path that would be a stream is refused.
    explicit PendingFile(std::string path, bool note_leftovers = true, bool files_only = false);
    ~PendingFile(); // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; } // the destination, as given (for messages)
    // A name that opens the temporary file, for writers that open it
    // themselves (libavformat; they close it before commit()): through the
    // descriptor held, so it stays right if the folder is moved meanwhile.
    // "" when streamed.
    const std::string& temp_path() const { return temp_path_; }
    bool streamed() const { return streamed_; } // written as it comes, to fd()
    int fd() const { return fd_; }
    // The bytes written: once committed, the file's size; while streamed,
    // those that went through write().
    uint64_t size() const { return size_; }
    // Appends bytes. Throws IoError naming path.
    void write(const void* data, size_t size);
    // Writes over bytes already written (not when streamed). Throws IoError.
    void write_at(size_t offset, const void* data, size_t size);

    // Gives the temporary file the permissions of the file it replaces (or
    // those a newly created file would have) and waits until it is on disk;
    // nothing may be written after. The slow part of commit(), for a thread
    // of its own. Throws IoError naming path.
    void finish_writing();
    // finish_writing() if not done, then renames the temporary file to the
    // destination and closes it. Throws IoError naming path.
    void commit();

    // Whether a file is under the destination's name now, one that commit()
    // would replace (never, when streamed).
    bool replaces() const;
    // What commit() put in place: the path it went to, links followed, and
    // which file it is, so that a recording failing afterwards can take it
    // back (see withdraw()).
    struct Placed {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    const Placed& placed() const { return placed_; }

    // Names on stderr the temporary files that earlier runs left beside this
    // one for any destination in its folder whose name `ours` takes (every
    // frame of a sequence), as the constructor does for this one's name; the
    // line begins with `shown_as` (the sequence's pattern).
    void note_leftovers(const std::string& shown_as, const std::function<bool(std::string_view)>& ours) const;

private:
    void note_leftovers() const;

    std::string path_;
    std::string name_;      // the destination's name in its folder
    std::string temp_name_; // the temporary file's
    std::string temp_path_;
    int folder_ = -1; // the destination's folder, held open
    int slot_ = -1;   // in the signal handler's list of pending files
    int fd_ = -1;
    bool owned_ = true; // fd_ is closed at the end (not one of the standard ones)
    bool streamed_ = false;
    bool committed_ = false;
    bool written_ = false; // finish_writing() done
    uint64_t size_ = 0;
    std::string target_; // the destination, every link followed
    Placed placed_;
};

// Removes a file that a PendingFile put in place and that no longer may stay
// (the recording it belongs to failed), if its name still holds that file:
// not one that took the name since. `folder` is a descriptor of the folder
// that `name` is in, or AT_FDCWD with name the whole path.
void withdraw(int folder, const std::string& name, const PendingFile::Placed& placed);

// A name as a message shows it, on one line: control characters as \n, \x1b.
std::string shown_name(const std::string& name);

// The mode a new file gets: 0666 less the umask, as any program's new file.
mode_t new_file_mode();

} // namespace files
