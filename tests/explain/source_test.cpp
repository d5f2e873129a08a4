// Each operation's line of the effect, and the instructions TUBES.COM has for
// it: every operation of start-up and of whole frames names the line that issued
// it, and that line's instructions in TUBES.COM include one that makes such an
// operation.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/effect.hpp"
#include "explain/explain.hpp"

namespace {

using run::Until;

// The operations of start-up and frames 1 to 3, each with the mark it came under.
struct Issued {
    pc::BusOperation op;
    uint8_t mark;
};
std::vector<Issued> first_frames() {
    std::vector<Issued> all;
    pc::Machine machine(pc::Timing::isa8);
    run::Stepper stepper(machine, Until::next_frame(), [&](run::Stepper& s) {
        const run::FrameLog& log = s.last_frame();
        for (const explain::Event& e : explain::frame_events(log)) {
            all.push_back({e.op, e.mark});
        }
        if (log.period < 3) {
            return Until::next_frame();
        }
        s.deliver_scan_code(SPACE_SCAN_CODE);
        return Until::end();
    });
    EXPECT_EQ(stepper.run(), 0);
    return all;
}

// The calls through which the effect issues each kind of bus operation: the
// adapter's operations and helpers, and the drawers' own two helpers.
bool line_issues(std::string_view text, pc::BusKind kind) {
    static const std::map<pc::BusKind, std::vector<std::string_view>> CALLS = {
        {pc::BusKind::port_write,
         {"out_byte(", "out_word(", "set_map_mask(", "set_map_mask_data(", "set_function(", "set_write_mode("}},
        {pc::BusKind::port_read, {"in_byte("}},
        {pc::BusKind::memory_read, {"read_memory(", "latched_copy("}},
        {pc::BusKind::memory_write, {"write_memory(", "write_memory_word(", "latched_copy("}},
    };
    for (std::string_view call : CALLS.at(kind)) {
        if (text.find(call) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Whether a 386 instruction, as objdump writes it in Intel syntax, makes that kind of operation.
bool instruction_makes(std::string_view text, pc::BusKind kind) {
    switch (kind) {
    case pc::BusKind::port_write: return text.starts_with("out ");
    case pc::BusKind::port_read: return text.starts_with("in ");
    default: return text.find("fs:[") != std::string_view::npos || text.starts_with("rep movs BYTE PTR");
    }
}

TEST(SourceLines, EveryOperationNamesTheEffectsOwnLineThatIssuedIt) {
    const std::vector<Issued> all = first_frames();
    ASSERT_GT(all.size(), 30000u);
    std::set<std::string> lines;
    for (const Issued& i : all) {
        const explain::SourceLine line = explain::source_line(i.op);
        ASSERT_TRUE(line) << "an operation of no line of the effect: " << explain::source_name(i.op);
        const std::string name = explain::source_name(line);
        EXPECT_TRUE(line_issues(explain::line_text(line), i.op.kind))
            << name << " '" << explain::line_text(line) << "' does not issue a " << static_cast<int>(i.op.kind);
        lines.insert(name);
    }
    // The composer, the drawers, pacing, the palette and the loop's key read.
    for (const char* file : {"render/compose.cpp", "render/drawers.cpp", "control/pacing.cpp", "control/palette.cpp",
                             "control/effect.cpp"}) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(file); }))
            << file;
    }
}

#if TUBES_LINE_TABLE
TEST(SourceLines, EveryLineThatIssuesAnOperationHasAnInstructionThatDoes) {
    std::map<std::string, std::set<pc::BusKind>> kinds;
    std::set<std::string> copies;
    for (const Issued& i : first_frames()) {
        const std::string name = explain::source_name(explain::source_line(i.op));
        kinds[name].insert(i.op.kind);
        const bool memory = i.op.kind == pc::BusKind::memory_read || i.op.kind == pc::BusKind::memory_write;
        if (memory && (i.mark == marks::MARK_BAND_COPY || i.mark == marks::MARK_MIRROR)) {
            copies.insert(name);
        }
    }
    for (const auto& [name, issued] : kinds) {
        const auto line = explain::parse_source_line(name);
        ASSERT_TRUE(line) << name;
        const std::vector<const explain::Instruction*> instructions = explain::instructions_of(*line);
        ASSERT_FALSE(instructions.empty()) << name << " has no instruction in TUBES.COM";
        for (pc::BusKind kind : issued) {
            EXPECT_TRUE(std::any_of(instructions.begin(), instructions.end(),
                                    [&](const explain::Instruction* in) { return instruction_makes(in->text, kind); }))
                << name << " issues operations of kind " << static_cast<int>(kind)
                << " but none of its instructions does";
        }
        EXPECT_FALSE(explain::address_ranges(*line).empty()) << name;
    }
    // A band's row copy and the mirror's are each one rep movsb.
    ASSERT_EQ(copies.size(), 2u);
    for (const std::string& name : copies) {
        const auto instructions = explain::instructions_of(*explain::parse_source_line(name));
        EXPECT_EQ(std::count_if(instructions.begin(), instructions.end(),
                                [](const explain::Instruction* in) {
                                    return std::string_view(in->text).starts_with("rep movs BYTE PTR");
                                }),
                  1)
            << name;
    }
}

TEST(SourceLines, TheTableIsTheWholeCodeInAddressOrder) {
    const auto all = explain::instructions();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().address, 0x100); // the start-up stub, TUBES.COM's first byte
    for (size_t i = 1; i < all.size(); ++i) {
        const size_t bytes = (std::string_view(all[i - 1].bytes).size() + 1) / 3;
        EXPECT_EQ(all[i].address, all[i - 1].address + bytes) << all[i].text;
    }
}
#endif

TEST(SourceLines, NamesReadBackAndOthersAreRefused) {
    const auto line = explain::parse_source_line("render/compose.cpp:47");
    ASSERT_TRUE(line);
    EXPECT_EQ(explain::source_name(*line), "render/compose.cpp:47");
    EXPECT_EQ(explain::effect_files()[static_cast<size_t>(line->file)].name, std::string("render/compose.cpp"));
    for (const char* bad : {"render/compose.cpp:0", "render/compose.cpp:100000", "render/compose.cpp:4x",
                            "render/compose.cpp", "adapter/adapter.hpp:70", ":3", ""}) {
        EXPECT_FALSE(explain::parse_source_line(bad)) << bad;
    }
}

} // namespace
