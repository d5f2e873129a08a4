// What made a byte of display memory: the VGA's data path for one write, with
// the real bytes, and a pixel's chain back through the frame's operations to
// the one that made it (a drawer's write, the clear, or the pattern row).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "explain/explain.hpp"
#include "explain/source.hpp"
#include "run/stepper.hpp"

namespace explain {

// ---- An operation of the two logs a stepper keeps (chain.cpp) ------------------------------

// The frame before and this one, as one run of operations: the page on screen
// was drawn in the frame before, the page being drawn in this one.
struct OpRef {
    const run::FrameLog* log = nullptr;
    size_t index = 0;
    const pc::BusOperation& op() const { return log->ops[index]; }
};

// ---- The data path of one write (chain.cpp) ------------------------------------------------

// How a write in write mode 0 or 1 turned the CPU's byte and the latches into
// the four bytes the planes hold after it. A plane's byte before the write is
// known when the log shows what was last put there or read from there.
struct DataPath {
    OpRef write;
    uint8_t write_mode = 0;
    uint8_t cpu = 0;                   // the byte the CPU wrote (write mode 1: ignored)
    uint8_t rotate_count = 0;          // Data Rotate bits 0-2
    uint8_t rotated = 0;               // the CPU byte rotated right by it
    uint8_t enable_set_reset = 0;      // planes that take Set/Reset instead of the CPU byte
    uint8_t set_reset = 0;             //
    uint8_t function = 0;              // 0 replace, 1 AND, 2 OR, 3 XOR
    uint8_t bit_mask = 0xFF;           // 1: the function's result; 0: the latch
    uint8_t map_mask = 0x0F;           // the planes written
    std::array<uint8_t, 4> latches{};  // as the last read loaded them
    std::array<uint8_t, 4> data{};     // each plane's input: rotated CPU byte or Set/Reset
    std::array<uint8_t, 4> combined{}; // data with the latch through the function
    std::array<uint8_t, 4> before{};   // the planes' bytes before the write
    uint8_t known_before = 0;          // bit p: before[p] is known
    std::array<uint8_t, 4> after{};    // what each plane holds after it
    uint8_t known_after = 0;           // bit p: after[p] is known (every plane written, and the rest if before)
};
// The data path of a memory write; nothing for another kind of operation.
std::optional<DataPath> data_path(const run::Stepper& stepper, OpRef write);

// The picture in words, for both inspectors: one line per stage, then the
// sentences that explain it, each shown only where it holds for this write.
struct DataPathText {
    std::vector<std::string> stages; // "CPU byte 0x7F, rotate 0 -> 0x7F", "latches D5 E6 F8 00", ...
    std::vector<std::string> notes;  // why a copy moves four planes; why plane 3 holds 00
};
DataPathText data_path_text(const DataPath& path);
// Above the picture: "op 3240 of frame 220, render/compose.cpp:48".
std::string data_path_title(OpRef write);
// What the panel says when the operation in view is no write to display memory.
extern const char* const DATA_PATH_NONE;

// ---- Where a pixel came from (chain.cpp) -----------------------------------------------------

enum class ChainStep : uint8_t {
    copy_write,   // a latched copy put the latches down here
    copy_read,    // ...having loaded them from this byte
    drawer_write, // a drawer's write mode 0 write (AND cut, OR colour) decided the pixel
    clear,        // the composer's clear of row 0 decided it
    plane_write,  // another write mode 0 write decided it (start-up: the pattern row)
    pattern_row,  // the chain reaches row 200, the pattern row, written at start-up from the tube image
    earlier,      // the byte was not written in these two frames: it holds what it held before
};
const char* chain_step_name(ChainStep step); // "copy-write", "drawer-write", ... (the page's data-kind)

struct ChainLink {
    ChainStep step{};
    std::optional<OpRef> op; // none for pattern_row and earlier
    PageByte place;
    uint8_t planes = 0;      // the planes whose bit of the pixel this step decided (0: passed on)
    uint8_t colour_bits = 0; // their bits, bit p for plane p
    std::string text;        // one line: what happened, when, where in the source
};

struct PixelChain {
    uint16_t segment = 0; // the page
    int x = 0;
    int y = 0;
    uint8_t colour = 0;           // the pixel's colour index as display memory holds it now
    std::vector<ChainLink> links; // from the pixel back to what made it
};
// The chain of pixel (x, y) of the page at segment (0xA000 or 0xA800), back
// through this frame and the one before. y may be 200 (the pattern row).
PixelChain pixel_chain(const run::Stepper& stepper, uint16_t segment, int x, int y);
// "pixel 100,199 of page 0xA000: colour 5, 4 steps back".
std::string chain_title(const PixelChain& chain);
// What the panel says before a pixel is picked.
extern const char* const CHAIN_NONE;
// The page the screen shows now: the CRTC's start address as it took it up.
uint16_t shown_page(const pc::Machine& machine);

} // namespace explain
