// A PNG sequence's file names, to and from the frame numbers.
#include "record/frame_names.hpp"

#include <stdexcept>

namespace record {

// Splits a pattern once into the text before the frame number, a minimum digit count and the text
// after it. Building a name joins the two texts around the number; reading one back strips them,
// parses the rest and rebuilds the name to confirm it. The free functions parse the pattern again
// on each call.
FrameNames::FrameNames(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    for (size_t i = 0; i < path.size(); ++i) {
        std::string& text = numbered_ ? after_ : before_;
        if (path[i] != '%') {
            text += path[i];
            continue;
        }
        if (i + 1 < path.size() && path[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        size_t end = i + 1;
        int digits = 0;
        // "%05d" gives digits = 5 and leaves end on the 'd'; "%010d" stops at the second 0 and is
        // refused below.
        if (end + 1 < path.size() && path[end] == '0' && path[end + 1] >= '1' && path[end + 1] <= '9') {
            digits = path[end + 1] - '0';
            end += 2;
        }
        if (end >= path.size() || path[end] != 'd')
            throw std::invalid_argument("'%' must begin %d, %0Nd (N from 1 to 9) or %%");
        if (numbered_)
            throw std::invalid_argument("only one %d may number the frames");
        if (i < name)
            throw std::invalid_argument("the frame number belongs in the file's name, not its folder");
        numbered_ = true;
        digits_ = digits;
        i = end;
    }
}

std::string FrameNames::name(uint64_t number) const {
    std::string digits = std::to_string(number);
    // Pads but never cuts: with %03d, 7 becomes 007 and 1234 stays whole.
    if (digits.size() < static_cast<size_t>(digits_))
        digits.insert(0, static_cast<size_t>(digits_) - digits.size(), '0');
    return before_ + digits + after_;
}

std::optional<uint64_t> FrameNames::number_of(std::string_view path) const {
    // The length test comes first: it leaves at least one character for the number and keeps the
    // two texts from overlapping.
    if (!numbered_ || path.size() <= before_.size() + after_.size() || path.substr(0, before_.size()) != before_ ||
        path.substr(path.size() - after_.size()) != after_)
        return std::nullopt;
    const std::string_view digits = path.substr(before_.size(), path.size() - before_.size() - after_.size());
    // Nineteen nines still fit in 64 bits, so stoull cannot overflow.
    if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const uint64_t number = std::stoull(std::string(digits));
    if (name(number) != path)
        return std::nullopt; // 007 where the pattern writes 7
    return number;
}

std::string FrameNames::folder() const {
    // The number never precedes the last '/', so before_ holds the whole folder.
    const size_t slash = before_.rfind('/');
    return slash == std::string::npos ? "" : before_.substr(0, slash + 1);
}

// A malformed pattern throws here too, rather than giving false.
bool is_frame_pattern(std::string_view path) { return FrameNames(path).numbered(); }

std::string frame_file_name(std::string_view pattern, uint64_t number) { return FrameNames(pattern).name(number); }

std::optional<uint64_t> frame_number_of(std::string_view pattern, std::string_view path) {
    return FrameNames(pattern).number_of(path);
}

} // namespace record
