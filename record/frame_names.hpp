// The names of a PNG sequence's files: a pattern with one %d (or %0Nd) in its
// file name, each frame's name from it, and the frame a name belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace record {

// A path whose file name holds one %d, or %0Nd for at least N digits (N from 1
// to 9), replaced by each frame's number; %% stands for a % itself.
class FrameNames {
public:
    // Throws std::invalid_argument for a name with any other %, with more than
    // one number, or with the number in a folder's name.
    explicit FrameNames(std::string_view pattern);

    bool numbered() const { return numbered_; } // false: the pattern is one file's name
    std::string name(uint64_t number) const;    // the path of frame `number`'s file
    // The frame whose file `path` is, if any: the inverse of name(), letter for
    // letter ("7" is not frame 7 where the pattern writes "007").
    std::optional<uint64_t> number_of(std::string_view path) const;
    // The folder the files go in, as written, with its last '/' ("" for the
    // current one); the frames' names then differ only after it.
    std::string folder() const;

private:
    std::string before_; // the text before the number (%% already made %)
    int digits_ = 0;     // the fewest digits
    std::string after_;
    bool numbered_ = false;
};

// The same, one call each.
bool is_frame_pattern(std::string_view path);
std::string frame_file_name(std::string_view pattern, uint64_t number);
std::optional<uint64_t> frame_number_of(std::string_view pattern, std::string_view path);

} // namespace record
