// The host's keyboard as the emulated PC sees it: what every front end feeds to
// port 0x60, a byte a frame, and how a front end asks the effect to end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/machine.hpp"
#include "run/key_script.hpp"
#include "run/scancodes.hpp"

namespace run {

// The keys typed on the host (through the keyboard's buffer, see KeyBuffer) and
// the codes of a key script, handed to the machine's keyboard controller one byte
// a frame: the effect reads port 0x60 once a frame, so a second byte in the same
// frame would overwrite the first before it was seen.
//
// Ending is the effect's own business: it leaves, restoring text mode and
// terminating through DOS, when it reads Space's make code. A front end whose
// view is gone (a window closed, a terminal lost, the recording complete) asks
// for the end, and from then on the controller holds Space.
class HostKeyboard {
public:
    // Script codes are delivered from the frame each names on (see deliver()).
    explicit HostKeyboard(pc::Machine& machine, std::vector<KeyPress> script = {});

    // A host key went down or up: its set 1 sequence joins the buffer. A held
    // key calls press() again, as the keyboard's typematic repeat sends its make
    // code again. Ignored once the end is asked for.
    void press(Key key);
    void release(Key key);

    // Drops whatever is waiting and has Space reach the controller from the next
    // delivery on, every frame until the effect leaves.
    void request_end();
    bool end_requested() const { return ending_; }

    // Once a frame, from the machine's frame hook, after frame `frame` has been
    // shown (0: before the effect starts): hands the controller the next byte.
    // Script codes due by this frame come first, one a frame and in the script's
    // order, so that several codes for one frame reach port 0x60 one after the
    // other from that frame on, as a keyboard controller's buffer hands them out,
    // one byte a poll. A script is never cut short by the keyboard's 16 bytes.
    // With nothing waiting, port 0x60 keeps its byte.
    void deliver(uint64_t frame);

    // request_end(), and Space handed to the controller now, between two frames:
    // for a stop of the stepper, where the effect's next poll must see it.
    void end_now();

private:
    pc::Machine& machine_;
    KeyBuffer typed_;
    std::vector<KeyPress> script_;
    size_t next_ = 0; // the script's first code not yet delivered
    bool ending_ = false;
};

} // namespace run
