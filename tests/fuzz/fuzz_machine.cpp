// Fuzzing the emulated PC: arbitrary sequences of port reads and writes,
// display-memory accesses at any segment and offset, mode sets, key deliveries
// and waits, read from the input as a little program. Beyond the sanitizers'
// checks, it holds the machine to what any program may rely on: accesses outside
// the 0xA000 window read 0xFF, the beam stays on the raster, the clock never runs
// backwards, frames carry widened 6-bit levels. And two ways of doing one thing
// must come to the same: a word written to a port and its low byte there with
// its high byte on the next port; a block copy (copy_memory, what rep movsb
// does) and its read/write pairs one by one. The input runs once each way, and
// both runs must end alike, to the frames, the clock and the memory counts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "pc/machine.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_machine: %s\n", what);
    std::abort();
}

void require(bool ok, const char* what) {
    if (!ok) {
        fail(what);
    }
}

// The input, read front to back; once it runs out every read gives 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() {
        const uint8_t low = byte();
        return static_cast<uint16_t>(low | byte() << 8);
    }
};

// The ports a VGA program touches, so that most operations land on a register;
// a selector byte with bit 7 set takes any 16-bit port instead. Those without a
// name are a VGA's or a PC's that no register of ours decodes: Miscellaneous
// Output, the video subsystem enable, Feature Control and Miscellaneous Output
// read back, the monochrome CRTC and status, the keyboard controller's status.
// The order is the committed corpus's: a selector picks by position.
using namespace vga;
constexpr uint16_t PORTS[] = {
    ATTR_INDEX,      ATTR_DATA_READ, 0x3C2, 0x3C3, SEQ_INDEX,     SEQ_DATA, DAC_PEL_MASK, DAC_READ_INDEX,
    DAC_WRITE_INDEX, DAC_DATA,       0x3CA, 0x3CC, GC_INDEX,      GC_DATA,  CRTC_INDEX,   CRTC_DATA,
    INPUT_STATUS_1,  0x3B4,          0x3B5, 0x3BA, KEYBOARD_DATA, 0x064,
};
constexpr size_t PORT_COUNT = sizeof PORTS / sizeof PORTS[0];

uint16_t pick_port(Input& in) {
    const uint8_t selector = in.byte();
    if (selector & 0x80) {
        return in.word();
    }
    return PORTS[selector % PORT_COUNT];
}

// A segment near the display window most of the time, any segment otherwise.
uint16_t pick_segment(Input& in) {
    const uint8_t selector = in.byte();
    switch (selector & 3) {
    case 0: return PAGE_0;
    case 1: return PAGE_1;
    case 2: return static_cast<uint16_t>(0x9000 + (selector << 6)); // straddles 0xA0000 and 0xB0000
    default: return in.word();
    }
}

bool inside_window(uint16_t segment, uint16_t offset) {
    const uint32_t linear = (uint32_t{segment} << 4) + offset;
    return linear >= VGA_WINDOW_BASE && linear < VGA_WINDOW_BASE + VGA_WINDOW_SIZE;
}

// The checks over a whole frame run on every pixel; they are the fuzzer's own
// code, so they are kept out of its coverage, which would otherwise trace every
// comparison in them and slow each run several times over.
#if defined(__clang__)
#define NOT_COVERED __attribute__((no_sanitize("coverage")))
#else
#define NOT_COVERED
#endif

// A 6-bit level v shows as (v << 2) | (v >> 4): the top two bits of each 8-bit
// component come back as its bottom two.
NOT_COVERED bool widened(uint32_t pixel) {
    const uint32_t low = pixel & 0x030303;
    const uint32_t top = (pixel >> 6) & 0x030303;
    return (pixel >> 24) == 0 && low == top;
}

// Checks every pixel and folds the frame into digest (FNV-1a).
NOT_COVERED bool check_frame(const pc::Frame& frame, uint64_t& digest) {
    bool ok = true;
    for (const uint32_t pixel : frame.pixels) {
        ok &= widened(pixel);
        digest = (digest ^ pixel) * 0x100000001b3;
    }
    return ok;
}

struct Outcome {
    uint64_t frames = 0;
    uint64_t digest = 0xcbf29ce484222325; // FNV-1a over every delivered frame
    uint64_t state = 0;                   // over registers and display memory at the end
    uint64_t memory_accesses = 0;         // reads and writes of display memory, all periods
    pc::Ticks now = 0;
    std::optional<int> exit_code;

    bool operator==(const Outcome&) const = default;
};

// The machine's state as far as its inspection shows it: the register blocks,
// the latches, and display memory at every 61st address of each plane.
NOT_COVERED uint64_t state_digest(const pc::Machine& m) {
    uint64_t h = 0xcbf29ce484222325;
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3; };
    mix(m.sequencer().index);
    mix(m.sequencer().map_mask);
    const pc::GraphicsController& gc = m.graphics();
    for (const uint8_t v : {gc.index, gc.set_reset, gc.enable_set_reset, gc.color_compare, gc.rotate_count, gc.function,
                            gc.read_map, gc.write_mode, gc.read_mode, gc.misc, gc.color_dont_care, gc.bit_mask}) {
        mix(v);
    }
    mix(m.crtc().index);
    mix(m.crtc().start_address);
    mix(m.crtc().latched_start_address);
    const pc::Dac& dac = m.dac();
    mix(dac.write_index);
    mix(dac.component);
    for (const auto& entry : dac.entries) {
        mix(entry[0] | entry[1] << 8 | entry[2] << 16);
    }
    const pc::AttributeController& attr = m.attribute();
    mix(attr.expecting_index);
    mix(attr.index);
    for (const uint8_t v : attr.palette) {
        mix(v);
    }
    for (int plane = 0; plane < 4; ++plane) {
        mix(m.latch(plane));
        for (uint32_t address = 0; address < 0x10000; address += 61) {
            mix(m.plane_byte(plane, static_cast<uint16_t>(address)));
        }
    }
    mix(m.video_mode());
    mix(m.interrupts_enabled());
    mix(m.keyboard_data());
    return h;
}

enum Op : uint8_t {
    OUT_BYTE,
    OUT_WORD,
    IN_BYTE,
    READ_MEMORY,
    WRITE_MEMORY,
    LATCHED_COPY,
    SET_MODE,
    DELIVER_KEY,
    SET_INTERRUPTS,
    IDLE,
    POLL_RETRACE,
    TERMINATE,
    OP_COUNT
};

// Letting time pass is the only costly operation: a run has at most so many
// frames and status polls, which keeps every run short under any preset.
constexpr long POLL_BUDGET = 1 << 15;
constexpr uint64_t FRAME_BUDGET = 8;

// one_by_one: each word write to a port goes out as its two bytes, and each block
// copy as its read/write pairs.
Outcome run(const uint8_t* data, size_t size, bool one_by_one) {
    Input in{data, size};
    long polls_left = POLL_BUDGET;
    const auto timing = static_cast<pc::Timing>(in.byte() % 4);
    auto machine = std::make_unique<pc::Machine>(timing);
    Outcome out;
    // Frames count retraces since the last mode set, one more each frame.
    bool numbering_restarted = true;
    uint64_t last_number = 0;

    machine->set_frame_hook([&](const pc::Frame& frame) {
        require(numbering_restarted || frame.number == last_number + 1, "frame numbers skip or repeat");
        numbering_restarted = false;
        last_number = frame.number;
        ++out.frames;
        out.memory_accesses += machine->last_frame_counters().memory_reads +
                               machine->last_frame_counters().memory_writes;
        require(check_frame(frame, out.digest), "a pixel is not a widened 6-bit level");
    });

    pc::Ticks last = machine->now();
    while (!in.done()) {
        switch (in.byte() % OP_COUNT) {
        case OUT_BYTE: {
            const uint16_t port = pick_port(in);
            machine->out_byte(port, in.byte());
            break;
        }
        case OUT_WORD: {
            const uint16_t port = pick_port(in);
            const uint16_t value = in.word();
            if (one_by_one) {
                machine->out_byte(port, static_cast<uint8_t>(value));
                machine->out_byte(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
            } else {
                machine->out_word(port, value);
            }
            break;
        }
        case IN_BYTE: machine->in_byte(pick_port(in)); break;
        case READ_MEMORY: {
            const uint16_t segment = pick_segment(in);
            const uint16_t offset = in.word();
            const uint8_t value = machine->read_memory(segment, offset);
            require(inside_window(segment, offset) || value == 0xFF,
                    "a read outside the display window does not give 0xFF");
            break;
        }
        case WRITE_MEMORY: {
            const uint16_t segment = pick_segment(in);
            const uint16_t offset = in.word();
            machine->write_memory(segment, offset, in.byte());
            break;
        }
        case LATCHED_COPY: {
            const uint16_t segment = pick_segment(in);
            uint16_t from = in.word();
            uint16_t to = in.word();
            const uint16_t count = static_cast<uint16_t>(in.byte() * 16 + in.byte() % 16);
            if (!one_by_one) {
                machine->copy_memory(segment, from, to, count);
                break;
            }
            for (uint16_t n = count; n > 0; --n) {
                const uint8_t value = machine->read_memory(segment, from++);
                machine->write_memory(segment, to++, value);
            }
            break;
        }
        case SET_MODE:
            machine->bios_set_mode(in.byte());
            numbering_restarted = true;
            break;
        case DELIVER_KEY: {
            const uint8_t code = in.byte();
            machine->deliver_scan_code(code);
            require(machine->keyboard_data() == code, "port 0x60 lost the scan code");
            require(machine->in_byte(KEYBOARD_DATA) == code, "port 0x60 reads another code");
            break;
        }
        case SET_INTERRUPTS: {
            const bool enabled = in.byte() & 1;
            machine->set_interrupts_enabled(enabled);
            require(machine->interrupts_enabled() == enabled, "the interrupt flag did not take");
            break;
        }
        case IDLE:
            // Up to two frames with the bus idle, as if the CPU were busy elsewhere.
            {
                const uint8_t n = in.byte();
                if (out.frames < FRAME_BUDGET) {
                    machine->idle((n + 1) * (pc::TICKS_PER_FRAME / 128));
                }
            }
            break;
        case POLL_RETRACE: {
            // How a program waits: poll Input Status #1 until the retrace bit
            // changes (or the budget runs out).
            const bool retrace = machine->input_status() & STATUS_VERTICAL_RETRACE;
            while (polls_left > 0 && out.frames < FRAME_BUDGET) {
                --polls_left;
                if (static_cast<bool>(machine->in_byte(INPUT_STATUS_1) & STATUS_VERTICAL_RETRACE) != retrace) {
                    break;
                }
            }
            break;
        }
        case TERMINATE: try { machine->dos_terminate(in.byte());
            } catch (const pc::ProcessExit& exit) {
                require(machine->exit_code() == exit.code, "the exit code was not recorded");
            }
            out.exit_code = machine->exit_code();
            out.now = machine->now();
            out.state = state_digest(*machine);
            out.memory_accesses += machine->counters().memory_reads + machine->counters().memory_writes;
            return out; // nothing runs after DOS has ended the program
        }
        require(machine->now() >= last, "the clock ran backwards");
        last = machine->now();
        require(machine->beam_line() >= 0 && machine->beam_line() < pc::LINES_PER_FRAME, "the beam left the frame");
        require(machine->beam_dot() >= 0 && machine->beam_dot() < pc::DOTS_PER_LINE, "the beam left the line");
    }
    out.now = machine->now();
    out.exit_code = machine->exit_code();
    out.state = state_digest(*machine);
    out.memory_accesses += machine->counters().memory_reads + machine->counters().memory_writes;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Outcome at_once = run(data, size, false);
    const Outcome one_by_one = run(data, size, true);
    require(at_once == one_by_one, "word writes or block copies differ from their parts done one by one");
    return 0;
}
