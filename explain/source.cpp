// Lines of the effect, named and found, over the build-time tables.
#include "explain/source.hpp"

#include <charconv>
#include <cstring>

namespace explain {

namespace {

// Compares whole names by content, so a path must be spelled exactly as in the table. The -1 for
// no match is also the file of an empty SourceLine.
int file_index(std::string_view name) {
    const std::span<const EffectFile> files = effect_files();
    for (size_t i = 0; i < files.size(); ++i) {
        if (name == files[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

// The null test comes first because a string_view must not be made from a null pointer. A file
// outside the effect also gives an empty line.
SourceLine source_line(const pc::BusOperation& op) {
    if (op.source_file == nullptr) {
        return {};
    }
    const int file = file_index(op.source_file);
    return file < 0 ? SourceLine{} : SourceLine{file, static_cast<int>(op.source_line)};
}

std::string source_name(SourceLine line) {
    // Keeps file -1 from being cast to a huge index.
    if (!line) {
        return "";
    }
    return std::string(effect_files()[static_cast<size_t>(line.file)].name) + ":" + std::to_string(line.line);
}

std::string source_name(const pc::BusOperation& op) {
    if (op.source_file == nullptr) {
        return "";
    }
    return std::string(op.source_file) + ":" + std::to_string(op.source_line);
}

std::optional<SourceLine> parse_source_line(std::string_view text) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const int file = file_index(text.substr(0, colon));
    int line = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data() + colon + 1, end, line);
    // Checking at against end rejects trailing text such as "47x". A missing number fails in
    // from_chars, and zero or a negative one fails line < 1.
    if (file < 0 || error != std::errc{} || at != end || line < 1 || line > static_cast<int>(file_lines(file).size())) {
        return std::nullopt;
    }
    return SourceLine{file, line};
}

// The views point into the built-in text, so they outlive the vector. A final newline adds no
// empty line: "a\nb\n" gives two lines, while a blank line in the middle is kept as an empty view.
std::vector<std::string_view> file_lines(int file) {
    std::vector<std::string_view> lines;
    if (file < 0 || file >= static_cast<int>(effect_files().size())) {
        return lines;
    }
    std::string_view text = effect_files()[static_cast<size_t>(file)].text;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// A line out of range and a blank line both give an empty view. Each call splits the whole file
// again.
std::string_view line_text(SourceLine line) {
    const std::vector<std::string_view> lines = file_lines(line.file);
    return line.line >= 1 && line.line <= static_cast<int>(lines.size()) ? lines[static_cast<size_t>(line.line - 1)]
                                                                         : std::string_view{};
}

// Scans the whole table, as one line's instructions need not be adjacent. The pointers refer to
// the table's own entries.
std::vector<const Instruction*> instructions_of(SourceLine line) {
    std::vector<const Instruction*> found;
    for (const Instruction& instruction : instructions()) {
        if (instruction.file == line.file && instruction.line == line.line) {
            found.push_back(&instruction);
        }
    }
    return found;
}

// The byte text has two digits a byte with a space between, so "f3 a4", 5 characters, gives (5 +
// 1) / 3 = 2 bytes.
std::vector<AddressRange> address_ranges(SourceLine line) {
    std::vector<AddressRange> ranges;
    const std::span<const Instruction> all = instructions();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].file != line.file || all[i].line != line.line) {
            continue;
        }
        // An instruction ends where the next begins; the last one by its bytes.
        const uint16_t end = i + 1 < all.size()
                                 ? all[i + 1].address
                                 : static_cast<uint16_t>(all[i].address + (std::strlen(all[i].bytes) + 1) / 3);
        // Joins an instruction that starts where the last range ended: two-byte instructions at
        // 0x100 and 0x102 make one range, 0x100 to 0x104. Code of another line in between starts a
        // new range.
        if (!ranges.empty() && ranges.back().end == all[i].address) {
            ranges.back().end = end;
        } else {
            ranges.push_back({all[i].address, end});
        }
    }
    return ranges;
}

} // namespace explain
