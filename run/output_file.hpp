// Output files that appear only when complete: written under a temporary name in
// the destination's directory, then renamed over the destination in one step.
// "-" is standard output instead, written as it comes.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace run {

// An output file could not be written: the path and the reason, for the message.
struct IoError : std::runtime_error {
    IoError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), path(path), reason(reason) {}
    std::string path;
    std::string reason;
};

class PendingFile {
public:
    // Creates the temporary file beside path, so that a missing or unwritable
    // directory fails here, before any work. A path that is a symbolic link
    // stands for the file it points to: that file is replaced, the link kept.
    // Throws IoError naming path. "-" writes to standard output.
    explicit PendingFile(std::string path);
    ~PendingFile(); // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return path_; }           // the destination, as given (for messages)
    const std::string& temp_path() const { return temp_path_; } // what to write; "" when streamed
    bool streamed() const { return streamed_; }                 // to standard output, as it is written
    // Appends bytes to the temporary file. Throws IoError naming path. Writers
    // that open temp_path() themselves (libavformat) close it before commit();
    // when streamed() they write to descriptor 1 instead.
    void write(const void* data, size_t size);

    // Closes the temporary file, gives it the permissions of the file it
    // replaces (or those a newly created file would have), and renames it to the
    // destination. Throws IoError naming path.
    void commit();

private:
    std::string path_;
    std::string target_; // path_ with its symbolic links followed
    std::string temp_path_;
    int fd_ = -1;
    bool streamed_ = false;
    bool committed_ = false;
};

} // namespace run
