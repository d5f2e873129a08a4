// Animated PNG, written by our own encoder on zlib: each frame after the first
// is the rectangle that changed over the frame before, in a palette of 4 bits a
// pixel where the recording's colours allow, and frames are compressed on
// every core.
#pragma once

#include <cstdint>
#include <memory>

#include "files/output_file.hpp"
#include "record/picture.hpp"

namespace record {

// How a pixel is stored, for the whole file: PNG allows one depth per image.
enum class ApngPixels { palette_4, palette_8, rgb };

// The recording has more colours than its pixels can hold; start it again with
// the next wider kind.
struct ApngPaletteFull {};

struct ApngSettings {
    int width = 0;
    int height = 0;
    uint64_t frames = 0;        // in the file's animation control, before the first
    bool square_pixels = false; // otherwise 5:6, as 320x200 fills a 4:3 screen
    ApngPixels pixels = ApngPixels::palette_4;
};

class ApngWriter {
public:
    // Writes the header to file. Throws files::IoError.
    ApngWriter(files::PendingFile& file, const ApngSettings& settings);
    ~ApngWriter();
    ApngWriter(const ApngWriter&) = delete;
    ApngWriter& operator=(const ApngWriter&) = delete;

    void add(const SharedPicture& picture); // throws ApngPaletteFull, files::IoError
    void finish();                          // throws files::IoError

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace record
