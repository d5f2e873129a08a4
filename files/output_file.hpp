// Output files that appear only when complete: written under a temporary name in
// the destination's directory, then renamed over the destination in one step.
// Only a regular file (or a name that does not exist yet) is replaced so: "-",
// one of the process's own descriptors named by path (/dev/stdout,
// /proc/self/fd/N), a character device, a FIFO or a socket is written as it
// is, in order, as the bytes come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace files {

// An output file could not be written: the path and the reason, for the message.
struct IoError : std::runtime_error {
    IoError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), path(path), reason(reason) {}
    std::string path;
    std::string reason;
};

// Whether path is written as a stream (the cases above) rather than replaced.
// Follows symbolic links; throws IoError naming path for a loop, a block
// device or a descriptor that is not open.
bool is_stream(const std::string& path);

// The descriptor of this process that path names: 1 for "-", N for
// /dev/stdout, /dev/fd/N, /proc/self/fd/N and links to them.
std::optional<int> own_descriptor(const std::string& path);

// Descriptors 0, 1 and 2 that were closed when the program started; a file it
// opens would take their number. Each gets /dev/null in its place, read-only,
// so that writing it fails as before, and is remembered as closed.
void hold_standard_descriptors();
bool standard_output_closed(); // found closed by hold_standard_descriptors()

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

    // Closes the temporary file, gives it the permissions of the file it
    // replaces (or those a newly created file would have), and renames it to the
    // destination. Throws IoError naming path.
    void commit();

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
    uint64_t size_ = 0;
};

// A name as a message shows it, on one line: control characters as \n, \x1b.
std::string shown_name(const std::string& name);

// The mode a new file gets: 0666 less the umask, as any program's new file.
mode_t new_file_mode();

} // namespace files
