// The host's keyboard, a byte a frame to the keyboard controller.
#include "run/host_keyboard.hpp"

#include <utility>

namespace run {

// The script must already be in frame order, as parse_key_script() returns it: deliver() looks
// only at script_[next_], so a later frame placed first would hold back the codes behind it.
HostKeyboard::HostKeyboard(pc::Machine& machine, std::vector<KeyPress> script)
    : machine_(machine), script_(std::move(script)) {}

void HostKeyboard::press(Key key) {
    if (!ending_) {
        typed_.push(make_sequence(key));
    }
}

void HostKeyboard::release(Key key) {
    if (!ending_) {
        typed_.push(break_sequence(key));
    }
}

void HostKeyboard::request_end() {
    ending_ = true;
    typed_.clear();
    // Counts every script code as delivered, so that deliver() falls through to Space.
    next_ = script_.size();
}

void HostKeyboard::deliver(uint64_t frame) {
    if (next_ < script_.size() && script_[next_].frame <= frame) {
        machine_.deliver_scan_code(script_[next_++].code);
    } else if (const auto byte = typed_.pop()) {
        machine_.deliver_scan_code(*byte);
    } else if (ending_) {
        machine_.deliver_scan_code(SPACE_MAKE);
    }
}

void HostKeyboard::end_now() {
    request_end();
    machine_.deliver_scan_code(SPACE_MAKE);
}

} // namespace run
