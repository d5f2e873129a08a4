// F12's screenshots, in the window and the inspector: the picture on screen as
// tubes-NNNN.png, the first free number.
#include "files/output_file.hpp"
#include "files/png.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Gives `from` the name `to` unless `to` exists: a hard link fails rather than
// replace anything. Filesystems without hard links get the same promise from
// renameat2. Returns 0 or an errno value.
int claim_name(const std::string& from, const std::string& to) {
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) {
        return EEXIST;
    }
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    return errno;
}

// The directory for a message: "." says nothing to someone who started the
// program from a menu, or whose directory has since been removed.
std::string place(const std::string& directory) {
    if (directory != ".") {
        return directory;
    }
    char here[4096];
    if (getcwd(here, sizeof here) != nullptr) {
        return std::string("the current directory, ") + here;
    }
    return errno == ENOENT ? "the current directory, which has been removed"
                           : "the current directory (" + std::string(std::strerror(errno)) + ")";
}

} // namespace

std::string save_screenshot(const std::string& directory, const pc::Frame& frame) {
    return save_screenshot(directory, frame.pixels.data(), pc::FRAME_WIDTH, pc::FRAME_HEIGHT);
}

std::string save_screenshot(const std::string& directory, const uint32_t* pixels, int width, int height) {
    const std::string prefix = directory == "." ? "" : directory + "/";
    // The picture is written completely under a private name first; only then
    // does it take the first free number.
    std::string staged = prefix + ".tubes-screenshot-XXXXXX";
    const int fd = mkstemp(staged.data());
    if (fd < 0) {
        throw IoError(place(directory), std::strerror(errno));
    }
    // mkstemp makes the file for its owner alone; a screenshot gets the mode any
    // new file gets, 0666 less the umask, as a recording does.
    const int mode_error = fchmod(fd, new_file_mode()) != 0 ? errno : 0;
    close(fd);
    if (mode_error != 0) {
        unlink(staged.c_str());
        throw files::IoError(place(directory), std::strerror(mode_error));
    }
    // Writing a file arms its own clean-up on the signals that end the program,
    // and puts the handlers that were there back after.
    try {
        write_png_file(staged, pixels, width, height);
    } catch (const IoError& error) {
        unlink(staged.c_str());
        throw IoError(place(directory), error.reason);
    }
    for (int number = 1; number <= 99999; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "tubes-%04d.png", number);
        std::string path = prefix + name;
        const int error = claim_name(staged, path);
        if (error == 0) {
            return path;
        }
        if (error != EEXIST) {
            unlink(staged.c_str());
            throw IoError(path, std::strerror(error));
        }
    }
    unlink(staged.c_str());
    throw IoError(prefix + "tubes-99999.png", "every screenshot number is taken");
}

std::string where(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

} // namespace files
