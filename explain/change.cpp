// What changed at the last step: the registers, named, and the display-memory
// bytes written lately.
#include "explain/explain.hpp"
#include "pc/vga.hpp"

namespace explain {

Registers registers(const pc::Machine& m) {
    Registers r;
    r.reserve(REGISTERS.size());
    for (const RegisterInfo& info : REGISTERS) {
        if (info.read) {
            r.push_back({&info, block_name(info.block), info.shown_name(), info.read(m)});
        }
    }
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
