// What changed at the last step: the registers, named, and the display-memory
// bytes written lately.
#include "explain/explain.hpp"
#include "pc/vga.hpp"

namespace explain {

namespace {
uint32_t rgb(const std::array<uint8_t, 3>& levels) {
    return static_cast<uint32_t>(levels[0] << 16 | levels[1] << 8 | levels[2]);
}
} // namespace

Registers registers(const pc::Machine& m) {
    const pc::Sequencer& seq = m.sequencer();
    const pc::GraphicsController& gc = m.graphics();
    const pc::Crtc& crtc = m.crtc();
    const pc::Dac& dac = m.dac();
    Registers r = {
        {"Sequencer", "index", seq.index, 0},
        {"Sequencer", "Map Mask", seq.map_mask, 4},
        {"Graphics controller", "index", gc.index, 0},
        {"Graphics controller", "write mode", gc.write_mode, 0},
        {"Graphics controller", "function", gc.function, 0},
        {"Graphics controller", "rotate", gc.rotate_count, 0},
        {"Graphics controller", "Bit Mask", gc.bit_mask, 8},
        {"Graphics controller", "Set/Reset", gc.set_reset, 4},
        {"Graphics controller", "Enable Set/Reset", gc.enable_set_reset, 4},
        {"Graphics controller", "read mode", gc.read_mode, 0},
        {"Graphics controller", "Read Map Select", gc.read_map, 0},
        {"CRTC", "index", crtc.index, 0},
        {"CRTC", "start address", crtc.start_address, 0},
        {"CRTC", "start, latched", crtc.latched_start_address, 0},
        {"DAC", "write index", dac.write_index, 0},
        {"DAC", "component", dac.component, 0},
        {"DAC", "entry 0", rgb(dac.entries[0]), -1},
        {"DAC", "held", rgb(dac.held), -1}, // the components written so far, until blue writes them all
        {"Latches", "plane 0", m.latch(0), 8},
        {"Latches", "plane 1", m.latch(1), 8},
        {"Latches", "plane 2", m.latch(2), 8},
        {"Latches", "plane 3", m.latch(3), 8},
        {"Input Status #1", "value", m.input_status(), 8},
        {"Keyboard", "port 0x60", m.keyboard_data(), 0},
    };
    return r;
}

LastStep last_step(const run::Stepper& stepper, const Registers& before, uint64_t fade) {
    LastStep step;
    const run::FrameLog& now = stepper.frame();
    const run::FrameLog& earlier = stepper.last_frame();
    if (!now.ops.empty()) {
        step.operation = details(now, now.ops.size() - 1);
    } else if (!earlier.ops.empty()) {
        step.operation = details(earlier, earlier.ops.size() - 1);
    }
    step.line = step.operation ? "last operation: " + step.operation->line : "no operation yet";

    // Nothing to compare with before the first stop: nothing is called changed.
    const Registers after = registers(stepper.machine());
    for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
        if (before[i].value != after[i].value) {
            step.changed.push_back(i);
        }
    }

    // Newest first, through this frame's log and on into the one before.
    uint64_t age = 0;
    for (const run::FrameLog* log : {&now, &earlier}) {
        for (size_t i = log->ops.size(); i-- > 0 && age < fade; ++age) {
            const pc::BusOperation& op = log->ops[i];
            if (op.kind == pc::BusKind::memory_write && op.address - vga::VGA_WINDOW_BASE < vga::VGA_WINDOW_SIZE) {
                step.writes.push_back({static_cast<uint16_t>(op.address - vga::VGA_WINDOW_BASE), age, op.planes});
            }
        }
        if (log->period == 0 || age >= fade) {
            break;
        }
    }
    return step;
}

} // namespace explain
