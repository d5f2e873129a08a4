// Fuzzing the key-script parser. Any text either parses or is refused with
// KeyScriptError, nothing else; what parses is ordered by frame, stays within
// the last frame, and reads back the same when written out again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/key_script.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_keys: %s\n", what);
        std::abort();
    }
}

// The first byte picks the last frame the run has, the rest is the script.
constexpr uint64_t LAST_FRAMES[] = {0, 1, 60, 2048, UINT64_MAX / 2, UINT64_MAX};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint64_t last_frame = LAST_FRAMES[data[0] % (sizeof LAST_FRAMES / sizeof LAST_FRAMES[0])];
    const std::string_view script(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<run::KeyPress> keys;
    try {
        keys = run::parse_key_script(script, last_frame);
    } catch (const run::KeyScriptError& error) {
        require(error.what()[0] != '\0', "a refusal without a message");
        return 0;
    }

    std::string written;
    for (size_t i = 0; i < keys.size(); ++i) {
        require(keys[i].frame <= last_frame, "a key after the last frame");
        require(i == 0 || keys[i - 1].frame <= keys[i].frame, "keys out of frame order");
        char item[48];
        std::snprintf(item, sizeof item, "%s%llu:%02x", i ? "," : "", static_cast<unsigned long long>(keys[i].frame),
                      keys[i].code);
        written += item;
    }
    if (keys.empty()) {
        return 0;
    }
    const std::vector<run::KeyPress> again = run::parse_key_script(written, last_frame);
    require(again.size() == keys.size(), "a written-out script reads back another length");
    for (size_t i = 0; i < keys.size(); ++i) {
        require(again[i].frame == keys[i].frame && again[i].code == keys[i].code,
                "a written-out script reads back other keys");
    }
    return 0;
}
