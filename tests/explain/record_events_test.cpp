// `tubes record --events`: one row per bus operation of each frame recorded, in
// CSV or JSON, the last frame's rows summing to what --stats counts; and the
// names it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.hpp"

namespace {

using test::run_tubes;
using test::ScratchDir;

// Returns the whole file. One that cannot be opened gives an empty string, so a missing export
// fails in the caller's comparisons.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Finds the first number stored under the key. The 3 skips the two quotes and the colon, and
// stoull stops at the first character that is not a digit. A missing key gives the largest
// possible value, which no count of rows will equal.
uint64_t stat(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    return at == std::string::npos ? ~0ull : std::stoull(json.substr(at + key.size() + 3));
}

TEST(RecordEvents, CsvHasARowPerOperationOfEachFrameRecorded) {
    ScratchDir dir;
    // Here --frames names the last frame and not how many are recorded: from 39 to 40 makes two.
    const test::Run run = run_tubes({"record", "--first", "39", "--frames", "40", "--output", "f.png", "--events",
                                     "e.csv", "--stats", "--timing", "vlb"},
                                    dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::stringstream csv(read(dir / "e.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "frame,op,kind,address,value,planes,time_us,line,dot,mark,source");
    std::map<std::string, std::map<std::string, uint64_t>> kinds; // frame -> kind -> rows
    std::map<std::string, uint64_t> rows;
    while (std::getline(csv, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) {
            f.push_back(field);
        }
        ASSERT_EQ(f.size(), 11u) << line;
        EXPECT_NE(f[10].find(".cpp:"), std::string::npos) << line;
        // Numbering begins again at 1 in each frame, so every frame has a counter of its own,
        // created at zero when its first row is met.
        EXPECT_EQ(f[1], std::to_string(++rows[f[0]])) << line;
        ++kinds[f[0]][f[2]];
    }
    EXPECT_EQ(rows.size(), 2u); // frames 39 and 40
    // The printed statistics are those of the last frame recorded, so frame 39 is not part of
    // these sums.
    auto& last = kinds["40"];
    EXPECT_EQ(last["latched-copy read"] + last["drawer read"], stat(run.out, "memory_reads"));
    EXPECT_EQ(last["latched-copy write"] + last["plane write"], stat(run.out, "memory_writes"));
    EXPECT_EQ(last["status read"], stat(run.out, "status_reads"));
    EXPECT_EQ(last["status read"] + last["other port read"], stat(run.out, "port_reads"));
    EXPECT_EQ(last["sequencer write"] + last["graphics controller write"] + last["CRTC write"] + last["DAC write"] +
                  last["other port write"],
              stat(run.out, "port_writes"));
}

TEST(RecordEvents, JsonHoldsTheSameFramesWithTheInspector) {
    ScratchDir dir;
    // The capital letters in the file name show that the format is chosen whatever the case of the
    // extension. Without --first and --timing, the export starts at frame 1 under isa8.
    const test::Run run = run_tubes({"record", "--inspect", "--frames", "3", "--output", "i.png", "--events", "e.JSON"},
                                    dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string json = read(dir / "e.JSON");
    EXPECT_EQ(json.rfind("{\"timing\":\"isa8\",\"frames\":[\n{\"frame\":1,", 0), 0u) << json.substr(0, 80);
    EXPECT_NE(json.find("{\"frame\":3,"), std::string::npos);
    EXPECT_EQ(json.substr(json.size() - 4), "\n]}\n");
}

TEST(RecordEvents, NamesItRefusesAreUsageErrorsAndLeaveNothing) {
    ScratchDir dir;
    // An extension that is neither format, an events file that is also the output, and one that is
    // also the trace but spelt with a leading ./ in front.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--events", "e.txt"},
                                               {"--events", "f.csv", "--format", "png", "--output", "f.csv"},
                                               {"--events", "t.json", "--trace", "./t.json"}}) {
        std::vector<std::string> args = {"record", "--frames", "2", "--output", "f.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const test::Run run = run_tubes(args, dir.path());
        // Exit code 2 is the one for usage errors, and the message must name the option at fault.
        EXPECT_EQ(run.exit_code, 2) << run.err;
        EXPECT_NE(run.err.find("--events"), std::string::npos) << run.err;
        // The refusal has to come before any file is created, the picture included. The directory
        // is shared by the three cases, so this also shows that each starts with it empty.
        EXPECT_TRUE(dir.names().empty());
    }
}

} // namespace
