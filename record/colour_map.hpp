// Palette indices for the recorder's indexed formats: each colour gets the next
// index the first time it appears, so the palette depends on the picture alone,
// and a pixel finds its index in a table, never by a search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

class ColourMap {
public:
    // At most `capacity` colours (16 for a 4-bit palette, 256 for 8 bits).
    explicit ColourMap(size_t capacity) : capacity_(capacity) { slots_.fill(EMPTY); }

    // Writes each pixel's index to out; false when the pixels need more colours
    // than the capacity (out is then incomplete).
    bool map(const uint32_t* pixels, size_t count, uint8_t* out) {
        // The effect's rows are long runs of one grey: most pixels are the one
        // before, and the rest find their slot in a table keyed by the colour.
        uint32_t last = ~0u;
        uint8_t last_index = 0;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t rgb = pixels[i];
            if (rgb != last) {
                const int index = find_or_add(rgb);
                if (index < 0)
                    return false;
                last = rgb;
                last_index = static_cast<uint8_t>(index);
            }
            out[i] = last_index;
        }
        return true;
    }

    const std::vector<uint32_t>& colours() const { return colours_; } // 0x00RRGGBB by index

private:
    static constexpr size_t SLOTS = 1024;  // a power of two, four times 256
    static constexpr uint32_t EMPTY = ~0u; // no 0x00RRGGBB colour has its top byte set

    int find_or_add(uint32_t rgb) {
        // Open addressing on a multiplicative hash of the colour.
        size_t slot = (rgb * 2654435761u) >> 22;
        for (;; slot = (slot + 1) & (SLOTS - 1)) {
            if (slots_[slot] == rgb)
                return indices_[slot];
            if (slots_[slot] == EMPTY)
                break;
        }
        if (colours_.size() == capacity_)
            return -1;
        slots_[slot] = rgb;
        indices_[slot] = static_cast<uint8_t>(colours_.size());
        colours_.push_back(rgb);
        return indices_[slot];
    }

    size_t capacity_;
    std::vector<uint32_t> colours_;
    std::array<uint32_t, SLOTS> slots_;
    std::array<uint8_t, SLOTS> indices_{};
};

} // namespace record
