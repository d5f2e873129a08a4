// Writing frames as image files.
#pragma once

#include <stdexcept>
#include <string>

#include "pc/machine.hpp"

namespace host {

// An output file could not be written: the path and the reason, for the message.
struct IoError : std::runtime_error {
    IoError(const std::string& path, const std::string& reason)
        : std::runtime_error(path + ": " + reason), path(path), reason(reason) {}
    std::string path;
    std::string reason;
};

// Writes frame as a 320x200 PNG at path. The file appears only when complete
// (written beside it, then renamed); on failure nothing is left behind.
void write_png_file(const std::string& path, const pc::Frame& frame); // throws IoError

} // namespace host
