// The emulated PC: a VGA in mode 0x0D with its display memory, latches and
// registers, the beam that scans it out, the keyboard controller, the BIOS video
// mode set, DOS terminate and the interrupt flag. Time advances only by bus
// operations, each charged by a timing preset, so the same program and the same
// key input always give the same frames, bit for bit.
//
// The machine knows nothing of windows, terminals or files: a front end sets a
// frame hook, receives each finished frame, and delivers scan codes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "pc/vga.hpp"

namespace pc {

// ---- Time -------------------------------------------------------------------
// The clock counts ticks: 4000 ticks a dot of the 25.175 MHz dot clock, so that
// every preset's cost (0.1 us = 251.75 dots) is a whole number of ticks.
using Ticks = int64_t;
constexpr Ticks TICKS_PER_DOT = 4000;
constexpr Ticks TICKS_PER_US = 100'700; // 25.175 dots a microsecond
constexpr int DOTS_PER_LINE = 800;      // 31.778 us
constexpr int LINES_PER_FRAME = 449;    // 14.268 ms, 70.086 Hz
constexpr int DISPLAYED_LINES = 400;    // each of the 200 rows twice
constexpr int DISPLAYED_DOTS = 640;     // each of the 320 pixels twice
constexpr int RETRACE_FIRST_LINE = 412; // vertical retrace: lines 412 and 413
constexpr int RETRACE_LAST_LINE = 413;
constexpr Ticks TICKS_PER_LINE = TICKS_PER_DOT * DOTS_PER_LINE;
constexpr Ticks TICKS_PER_FRAME = TICKS_PER_LINE * LINES_PER_FRAME;
constexpr double DOT_CLOCK_HZ = 25'175'000.0;
constexpr double FRAME_RATE_HZ = DOT_CLOCK_HZ / (DOTS_PER_LINE * LINES_PER_FRAME); // 25175000/359200

// What one bus operation costs. A word access crosses the bus as two bytes.
struct TimingPreset {
    Ticks memory_read;
    Ticks memory_write;
    Ticks port_access;
};

enum class Timing { isa8, isa16, vlb, instant };

// isa8 (default): 1 us per display-memory and per port access, an 8-bit ISA card.
// isa16: 0.35 us write, 0.6 us read, 1 us port. vlb: 0.1 us memory, 0.3 us port.
// instant: nothing costs time, except that a poll of Input Status #1 lasts until
// its retrace bit next changes, so that waits for retrace still end.
TimingPreset timing_preset(Timing timing);
std::optional<Timing> timing_from_name(std::string_view name); // "isa8", "isa16", "vlb", "instant"
const char* timing_name(Timing timing);

// ---- Frames -------------------------------------------------------------------

constexpr int FRAME_WIDTH = 320;
constexpr int FRAME_HEIGHT = 200;

// One picture as the beam showed it. Row r is the colour of each pixel when the
// beam reached scan line 2r, through the attribute palette and the DAC as they
// stood then; 0x00RRGGBB with 6-bit levels widened as (v << 2) | (v >> 4).
struct Frame {
    uint64_t number = 0; // frame n lies between the n-th and (n+1)-th retrace after the mode set
    std::array<uint32_t, FRAME_WIDTH * FRAME_HEIGHT> pixels{};
    // What the scan-out knows of change, for front ends that redraw only that:
    // row r's pixels outside columns changed[r] are those of frame number
    // changes_since as the machine delivered it. 0: nothing known (the first
    // frame after a mode set, a frame made elsewhere).
    struct Columns {
        uint16_t begin = 0;
        uint16_t end = 0; // begin == end: the row is as it was
    };
    uint64_t changes_since = 0;
    std::array<Columns, FRAME_HEIGHT> changed{};
};

// Operations counted over one frame period, from one retrace start to the next.
struct FrameCounters {
    uint64_t memory_reads = 0;
    uint64_t memory_writes = 0;
    uint64_t port_reads = 0;  // of which status_reads were of Input Status #1
    uint64_t port_writes = 0; // a word write counts once
    uint64_t status_reads = 0;
    // From the retrace start to the first status read that follows some other
    // operation of the period (the start of the next wait for retrace); the whole
    // period if there is none.
    Ticks busy_ticks = 0;
};

// Thrown by dos_terminate: the emulated program has ended with this exit code.
struct ProcessExit {
    int code;
};

// ---- Register blocks ----------------------------------------------------------

// Each holds a block's registers as decoded fields, named after the index in
// pc/vga.hpp that reaches them.

struct Sequencer {
    uint8_t index = 0;
    uint8_t map_mask = vga::MAP_MASK_ALL; // SEQ_MAP_MASK: bit p enables writes to plane p
};

struct GraphicsController {
    uint8_t index = 0;
    uint8_t set_reset = 0;          // GC_SET_RESET
    uint8_t enable_set_reset = 0;   // GC_ENABLE_SET_RESET
    uint8_t color_compare = 0;      // GC_COLOR_COMPARE
    uint8_t rotate_count = 0;       // GC_DATA_ROTATE bits 0-2
    uint8_t function = 0;           // GC_DATA_ROTATE bits 3-4: 0 replace, 1 AND, 2 OR, 3 XOR
    uint8_t read_map = 0;           // GC_READ_MAP bits 0-1
    uint8_t write_mode = 0;         // GC_MODE bits 0-1
    uint8_t read_mode = 0;          // GC_MODE bit 3
    uint8_t misc = 0x05;            // GC_MISC: graphics, memory at 0xA0000 for 64 KiB
    uint8_t color_dont_care = 0x0F; // GC_COLOR_DONT_CARE
    uint8_t bit_mask = 0xFF;        // GC_BIT_MASK
};

struct Crtc {
    uint8_t index = 0;
    uint16_t start_address = 0;         // as written (CRTC_START_HIGH, CRTC_START_LOW)
    uint16_t latched_start_address = 0; // taken up at the start of vertical retrace
};

struct Dac {
    uint8_t write_index = 0; // DAC_WRITE_INDEX
    uint8_t component = 0;   // 0 red, 1 green, 2 blue: which the next data write loads
    // The components written so far for the entry at write_index. A VGA keeps them
    // here and writes all three into the entry together after blue, so the entry
    // never shows a mix of its old and new colour.
    std::array<uint8_t, 3> held{};
    uint8_t read_index = 0; // DAC_READ_INDEX sets it; data reads then walk it like writes
    uint8_t read_component = 0;
    bool reading = false;    // last index written was the read index (the DAC state read back)
    uint8_t pel_mask = 0xFF; // DAC_PEL_MASK: ANDed with every colour index on its way in
    std::array<std::array<uint8_t, 3>, 256> entries{};
};

struct AttributeController {
    bool expecting_index = true;                              // the flip-flop; a read of Input Status #1 resets it
    uint8_t index = 0;                                        // ATTR_INDEX_MASK bits of the last index write
    std::array<uint8_t, vga::ATTR_PALETTE_ENTRIES> palette{}; // mode 0x0D: 0-7 -> 0-7, 8-15 -> 16-23
    uint8_t mode_control = 0x01;                              // ATTR_MODE_CONTROL, recorded only
    uint8_t overscan = 0;                                     // ATTR_OVERSCAN, recorded only
    uint8_t color_plane_enable = 0x0F;                        // ATTR_COLOR_PLANE_ENABLE: planes that reach the palette
    uint8_t horizontal_pan = 0;                               // ATTR_HORIZONTAL_PAN, recorded only
    uint8_t color_select = 0;                                 // ATTR_COLOR_SELECT bits 2-3: bits 6-7 of the DAC index
};

// The standard VGA power-on DAC contents: the 16 EGA colours, a grey ramp, three
// 72-entry hue wheels of falling intensity and 8 black entries. The mode set
// loads it.
const std::array<std::array<uint8_t, 3>, 256>& default_dac_palette();

// ---- Watching the bus ----------------------------------------------------------
// An observer sees every bus operation once it is done, with the time and the beam
// position at its end (when a read samples what it returns), and the marks the
// program sets at points of its own. The machine makes no progress while the
// observer runs, so a front end that blocks there stops the program between two
// operations. An observer reads the machine; it must not issue bus operations.

enum class BusKind : uint8_t { memory_read, memory_write, port_read, port_write };

struct BusOperation {
    BusKind kind;
    bool word = false;      // port write of a word: low byte to port, high byte to port + 1
    uint8_t planes = 0;     // memory write: Map Mask in effect; read: 0x0F (all latches load)
    uint8_t write_mode = 0; // memory write: the graphics controller's write mode in effect
    uint32_t address = 0;   // memory: linear address (segment * 16 + offset); port: the port
    uint16_t value = 0;     // the byte read or written, or the word written
    // The graphics controller as the operation found it, and the latches as it
    // left them: a memory read shows the four bytes it loaded (byte p: plane p),
    // a latched-copy write the four it put down.
    uint8_t bit_mask = 0xFF;
    uint8_t function = 0; // 0 replace, 1 AND, 2 OR, 3 XOR
    uint32_t latches = 0;
    Ticks at = 0; // ticks since power-on when the operation ended
    int line = 0; // beam line (0-448) and dot (0-799) at that moment
    int dot = 0;
    // The line of the program that issued it, as the program last told the
    // machine (set_source): what a CPU's instruction pointer would say of a bus
    // cycle. source_file is nullptr for an operation no one placed.
    const char* source_file = nullptr;
    uint32_t source_line = 0;
    // The rest of what shapes a write mode 0 write, for a view of its data path.
    uint8_t rotate_count = 0;     // GC_DATA_ROTATE bits 0-2
    uint8_t enable_set_reset = 0; // GC_ENABLE_SET_RESET
    uint8_t set_reset = 0;        // GC_SET_RESET
};

// A named point in the program, with two numbers of its own (e.g. band and shift).
struct Mark {
    uint8_t id;
    uint16_t a;
    uint16_t b;
    Ticks at;
    int line;
    int dot;
};

class BusObserver {
public:
    virtual ~BusObserver() = default;
    virtual void bus_operation(const BusOperation& op) = 0;
    virtual void mark(const Mark&) {}
};

// ---- The machine ----------------------------------------------------------------

class Machine {
public:
    explicit Machine(Timing timing = Timing::isa8);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Bus operations, as the CPU issues them. Each costs the preset's time.
    void out_byte(uint16_t port, uint8_t value);
    void out_word(uint16_t port, uint16_t value); // low byte to port, high byte to port + 1
    uint8_t in_byte(uint16_t port);
    uint8_t read_memory(uint16_t segment, uint16_t offset);              // outside 0xA0000-0xAFFFF: 0xFF
    void write_memory(uint16_t segment, uint16_t offset, uint8_t value); // outside: ignored
    // What rep movsb does: count pairs of a read at from + i and a write of the
    // byte read to to + i (offsets wrapping at 64 KiB), with exactly the effect and
    // the cost of those read_memory/write_memory pairs, only quicker to emulate.
    void copy_memory(uint16_t segment, uint16_t from, uint16_t to, uint16_t count);

    // BIOS, DOS and CPU services. None of them costs emulated time.
    void bios_set_mode(uint8_t mode);                   // 0x0D sets up the mode; others record the mode
    [[noreturn]] void dos_terminate(uint8_t exit_code); // records the code, throws ProcessExit
    void set_interrupts_enabled(bool enabled);

    // Front-end side.
    void deliver_scan_code(uint8_t code); // KEYBOARD_DATA holds it until the next one
    using FrameHook = std::function<void(const Frame&)>;
    // Called at each retrace start in mode 0x0D from the second on, inside the bus
    // operation that reached it; last_frame_counters() is then the period that just
    // ended. The hook may deliver scan codes; it must not issue bus operations or
    // replace itself.
    void set_frame_hook(FrameHook hook);
    // Every bus operation from now on goes to observer too (nullptr: none). With
    // none, watching costs one test of a pointer per operation.
    void set_observer(BusObserver* observer);
    // A mark of the program's: costs no time, crosses no bus; only an observer sees it.
    void mark(uint8_t id, uint16_t a = 0, uint16_t b = 0);
    // Where the program stands: the file and line that issue the bus operations
    // from now on, carried by each as it is reported. Costs no time.
    void set_source(const char* file, uint32_t line) {
        source_file_ = file;
        source_line_ = line;
    }
    // Lets time pass with the bus idle, as if the CPU were busy elsewhere: the beam
    // scans on, retraces happen, frames are delivered.
    void idle(Ticks ticks);

    // Inspection, for front ends, tests and benchmarks. Nothing here costs time.
    Timing timing() const;
    Ticks now() const;            // ticks since power-on
    int beam_line() const;        // 0 to 448
    int beam_dot() const;         // 0 to 799
    uint8_t input_status() const; // what a read of INPUT_STATUS_1 would return now
    uint64_t retraces_since_mode_set() const;
    Ticks period_start() const; // the retrace start (or mode set) that began counters()
    uint8_t video_mode() const;
    bool interrupts_enabled() const;
    std::optional<int> exit_code() const;
    uint8_t keyboard_data() const;
    uint8_t plane_byte(int plane, uint16_t address) const; // address within the 64 KiB window
    // The four planes' bytes at address at once, plane p's in bits 8p to 8p + 7.
    uint32_t planes_at(uint16_t address) const { return vram_[address]; }
    void set_plane_byte(int plane, uint16_t address, uint8_t value); // a test's back door
    uint8_t latch(int plane) const;
    const Sequencer& sequencer() const;
    const GraphicsController& graphics() const;
    const Crtc& crtc() const;
    const Dac& dac() const;
    const AttributeController& attribute() const;
    uint8_t dac_entry(int index) const; // the DAC entry colour index 0-15 reaches through the attribute palette
    std::array<uint32_t, 16> index_colours() const;   // the 16 colour indices through attribute and DAC, 0xRRGGBB
    const FrameCounters& counters() const;            // the frame period in progress
    const FrameCounters& last_frame_counters() const; // the last complete one
    const Frame& frame_in_progress() const;

private:
    // clock.cpp / scanout.cpp: the clock, and the beam events it passes. Every bus
    // operation calls advance(); in the common case it is an add and a compare.
    void advance(Ticks ticks) {
        now_ += ticks;
        if (now_ >= next_event_) [[unlikely]] {
            run_events();
        }
    }
    void run_events();
    void report(BusKind kind, uint32_t address, uint16_t value, bool word = false); // observe.cpp
    void schedule_next_event();
    void restart_crtc_frame();
    void scan_row(int row);
    void start_retrace(Ticks at);
    void wait_for_status_change(); // instant: on to the next edge of the retrace bit
    uint8_t poll_status();         // input_status(), kept until its next change

    // memory.cpp
    uint8_t load(uint32_t address); // a read at a window address: the latches, and the byte seen
    void store(uint32_t address, uint8_t value);

    // io.cpp: one writer and one reader per register block.
    void write_port(uint16_t port, uint8_t value);
    uint8_t read_port(uint16_t port);
    // in_byte for all but the quiet polls; out of line, so that the quiet path
    // needs no stack frame and inlines wherever in_byte is called.
    [[gnu::noinline]] uint8_t in_byte_in_full(uint16_t port);
    void write_sequencer(uint8_t value);
    void write_graphics(uint8_t value);
    void write_crtc(uint8_t value);
    void write_attribute(uint8_t value);
    uint8_t read_sequencer() const;
    uint8_t read_graphics() const;
    uint8_t read_crtc() const;
    uint8_t read_attribute() const;

    // dac.cpp
    void write_dac_data(uint8_t value);
    uint8_t read_dac_data();

    // scanout.cpp: scan-out's own bookkeeping (ScanOut, below).
    void colours_changed();   // a write that can change index_colours() has happened
    void forget_shown_rows(); // the mode set: the frame is black, nothing is known of it
    void update_colours();    // the colour tables from index_colours(), before a row that needs them

    // ---- State ----------------------------------------------------------------

    // The clock: every bus operation advances it by its preset cost.
    Timing timing_;
    TimingPreset cost_;
    Ticks now_ = 0;        // ticks since power-on
    Ticks next_event_ = 0; // tick of the next row start, retrace start or frame end

    // The CRTC's beam: the frame it is in and how far it has got.
    Ticks frame_origin_ = 0;      // tick at which line 0 of the current CRTC frame began
    int next_row_ = 0;            // next row of frame_ to scan in the current CRTC frame; 200: none
    bool retrace_passed_ = false; // this CRTC frame's retrace has started
    uint64_t retraces_ = 0;

    // Display memory: byte p of each word is plane p at that address, so that a
    // read loads all four latches at once and a write stores the planes Map Mask
    // enables with one masked store.
    std::array<uint32_t, 0x10000> vram_{};
    uint32_t latches_ = 0; // byte p: latch of plane p

    // The register blocks.
    Sequencer seq_;
    GraphicsController gc_;
    Crtc crtc_;
    Dac dac_;
    AttributeController attr_;

    // The rest of the PC: the BIOS's mode, the CPU's interrupt flag, DOS's exit
    // code and the keyboard controller's data port.
    uint8_t mode_ = vga::VIDEO_MODE_TEXT_80X25;
    bool interrupts_ = true;
    std::optional<int> exit_code_;
    uint8_t keyboard_ = 0x9C; // the release of Enter, which typed the command that started us

    // The counters of the period in progress and of the last one.
    Ticks period_start_ = 0; // tick at which the current counter period began
    FrameCounters counters_;
    FrameCounters last_counters_;
    bool status_polled_ = false; // a status poll has ended this period's busy time

    // What the front end sees and hears from.
    Frame frame_;
    FrameHook hook_;
    BusObserver* observer_ = nullptr;
    const char* source_file_ = nullptr; // set_source: where the program issues from
    uint32_t source_line_ = 0;

    // What scan-out keeps to do less work for the same frames: none of it is the
    // hardware's or seen outside. Its own file's alone (pc/scanout.hpp).
    struct ScanOut;
    std::unique_ptr<ScanOut> scan_;
};

} // namespace pc
