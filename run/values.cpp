// The values the command line and both pages take, read and refused in one way.
#include "run/values.hpp"

#include <algorithm>

namespace run {

std::string shown(std::string_view value) {
    std::string out;
    append_escaped(value, out, SHOWN_CHARACTERS);
    return out;
}

std::string escaped(std::string_view text) {
    std::string out;
    append_escaped(text, out);
    return out;
}

// The optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbours, each one edit ("recrod" is one from "record").
// Three rows of the table as long as b: the names we suggest are short.
size_t edit_distance(std::string_view a, std::string_view b) {
    constexpr size_t LONGEST = 31;
    if (b.size() > LONGEST)
        return SIZE_MAX;
    size_t rows[3][LONGEST + 1]; // the rows for a's letters i - 2, i - 1 and i
    for (size_t j = 0; j <= b.size(); ++j)
        rows[1][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t* const row = rows[(i + 1) % 3];
        const size_t* const last = rows[i % 3];
        const size_t* const before = rows[(i + 2) % 3];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const char x = ValueRule::lower(a[i - 1]), y = ValueRule::lower(b[j - 1]);
            size_t best = std::min(last[j], row[j - 1]) + 1;
            best = std::min(best, last[j - 1] + (x == y ? 0 : 1));
            if (i > 1 && j > 1 && x == ValueRule::lower(b[j - 2]) && ValueRule::lower(a[i - 2]) == y)
                best = std::min(best, before[j - 2] + 1);
            row[j] = best;
        }
    }
    return rows[(a.size() + 1) % 3][b.size()];
}

std::optional<std::string_view> nearest(std::string_view typed, std::span<const std::string_view> names) {
    std::optional<std::string_view> best;
    size_t best_distance = SIZE_MAX;
    for (const std::string_view name : names) {
        const size_t allowed = name.size() >= 6 ? 2 : 1;
        const size_t distance = edit_distance(typed, name);
        if (distance <= allowed && distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

std::string refusal(const ValueRule& rule, std::string_view text) {
    std::string out;
    rule.refuse(text, out);
    return out;
}

std::optional<pc::Timing> read_timing(std::string_view text) {
    const auto index = TIMING.read(text);
    return index ? pc::timing_from_name(TIMING_NAMES[*index]) : std::nullopt;
}

std::optional<bool> read_sync_display(std::string_view text) {
    const auto index = SYNC.read(text);
    return index ? std::optional<bool>(SYNC_NAMES[*index] == "display") : std::nullopt;
}

} // namespace run
