// Whole runs through the `tubes` binary: the PNG of frame N, recordings that
// decode back to exactly the frames the emulated PC showed, their timing, the
// --stats line, scripted keys, and files that appear only when complete.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/program.hpp"

namespace {

using test::run_tubes;
using test::ScratchDir;

constexpr int64_t PERIOD_NUM = 359200; // one frame: 800 dots x 449 lines
constexpr int64_t PERIOD_DEN = 25175000; // of the 25.175 MHz dot clock

std::vector<std::string> record_args(uint64_t frames, const std::string& output) {
    return {"record", "--frames", std::to_string(frames), "--output", output};
}

// The number after "key": in a one-line JSON object.
double json_number(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return NAN;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

TEST(RecordPng, WritesFrameNAs320x200IdenticallyEveryRun) {
    constexpr uint64_t N = 40;
    ScratchDir dir;
    const test::Run first = run_tubes(record_args(N, "a.png"), dir.path());
    const test::Run second = run_tubes(record_args(N, "b.png"), dir.path());
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(first.out + first.err, "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(test::read_file(dir / "a.png"), test::read_file(dir / "b.png"));

    const test::Png png = test::decode_png(dir / "a.png");
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    const test::Reference reference = test::reference_run(N);
    ASSERT_EQ(reference.frames.size(), N);
    EXPECT_TRUE(png.pixels == reference.frames[N - 1]);
    EXPECT_FALSE(reference.frames[N - 1] == reference.frames[N - 2]); // the figure moves
}

TEST(RecordPng, FirstFrameIsTheModeSetsPage) {
    ScratchDir dir;
    ASSERT_EQ(run_tubes(record_args(1, "one.png"), dir.path()).exit_code, 0);
    EXPECT_TRUE(test::decode_png(dir / "one.png").pixels == test::reference_run(1).frames[0]);
}

// Lossless formats come back pixel for pixel; MP4 is H.264 4:2:0 for players,
// so it comes back close.
TEST(RecordAnimation, DecodesBackToTheFramesShownAtTheDisplayRate) {
    constexpr uint64_t N = 30;
    const test::Reference reference = test::reference_run(N);
    ScratchDir dir;
    for (const char* name : {"run.apng", "run.gif", "run.webm", "run.mp4"}) {
        SCOPED_TRACE(name);
        const test::Run run = run_tubes(record_args(N, name), dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        const test::Decoded decoded = test::decode_animation(dir / name);
        EXPECT_EQ(decoded.width, 320);
        EXPECT_EQ(decoded.height, 200);
        ASSERT_EQ(decoded.frames.size(), N);
        ASSERT_EQ(decoded.pts.size(), N);

        const std::string format = std::string(name).substr(4);
        for (uint64_t k = 0; k < N; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k + 1));
            // Where frame k + 1 starts, in the stream's time base.
            const double exact = double(k) * PERIOD_NUM * decoded.time_base_den / (double(PERIOD_DEN) * decoded.time_base_num);
            if (format == "mp4") {
                // MP4 keeps the exact rate: every start is a whole number of ticks.
                EXPECT_EQ(decoded.pts[k] * decoded.time_base_num * PERIOD_DEN,
                          int64_t(k) * PERIOD_NUM * decoded.time_base_den);
            } else if (format == "webm") {
                // WebM counts milliseconds: the nearest one.
                EXPECT_EQ(decoded.pts[k], std::llround(exact));
            } else if (format == "gif") {
                // GIF: 2 cs a frame, the shortest delay players show as written.
                EXPECT_EQ(decoded.pts[k] * decoded.time_base_num * 100, int64_t(2 * k) * decoded.time_base_den);
            }
            const test::Pixels& want = reference.frames[k];
            const test::Pixels& got = decoded.frames[k];
            if (format != "mp4") {
                ASSERT_TRUE(got == want);
            } else {
                double error = 0;
                for (size_t i = 0; i < want.size(); ++i)
                    for (int shift : {0, 8, 16})
                        error += std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF));
                EXPECT_LT(error / (3.0 * want.size()), 2.0);
            }
        }
    }
    const test::ApngTiming apng = test::read_apng_timing(dir / "run.apng");
    EXPECT_EQ(apng.num_frames, N);
    EXPECT_EQ(apng.num_plays, 0u); // loops, as the GIF does
    ASSERT_EQ(apng.delays.size(), N);
    // 359200/25175000 s has no 16-bit fraction; 533/37356 s is the closest.
    for (const auto& [num, den] : apng.delays)
        EXPECT_EQ(std::make_pair(int(num), int(den)), std::make_pair(533, 37356));
}

TEST(RecordStats, PrintsTheLastFramesCountsAsOneJsonLine) {
    ScratchDir dir;
    for (const char* timing : {"isa8", "instant"}) {
        SCOPED_TRACE(timing);
        std::vector<std::string> args = record_args(12, "s.png");
        args.insert(args.end(), {"--timing", timing, "--stats"});
        const test::Run run = run_tubes(args, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(run.out.back(), '\n');
        const std::string json = run.out.substr(0, run.out.size() - 1);
        EXPECT_EQ(json.find('\n'), std::string::npos);
        EXPECT_EQ(json.front(), '{');
        EXPECT_EQ(json.back(), '}');
        EXPECT_NE(json.find(std::string("\"timing\":\"") + timing + "\""), std::string::npos) << json;

        const pc::FrameCounters want =
            test::reference_run(12, std::string(timing) == "isa8" ? pc::Timing::isa8 : pc::Timing::instant).counters[11];
        EXPECT_EQ(json_number(json, "frame"), 12);
        EXPECT_EQ(json_number(json, "memory_reads"), double(want.memory_reads)) << json;
        EXPECT_EQ(json_number(json, "memory_writes"), double(want.memory_writes)) << json;
        EXPECT_EQ(json_number(json, "port_reads"), double(want.port_reads)) << json;
        EXPECT_EQ(json_number(json, "status_reads"), double(want.status_reads)) << json;
        EXPECT_EQ(json_number(json, "port_writes"), double(want.port_writes)) << json;
        EXPECT_NEAR(json_number(json, "busy_us"), double(want.busy_ticks) / pc::TICKS_PER_US, 0.05) << json;
        EXPECT_EQ(json_number(json, "frame_us"), 14268.1) << json;
        EXPECT_GT(want.memory_writes, 0u);
    }
}

TEST(RecordKeys, ScriptedSpaceEndsTheEffectAfterItsFrameAndNothingIsWritten) {
    struct Case {
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {"0:39", "the effect ended after frame 0 of 10; nothing written"},
        {"4:39", "the effect ended after frame 4 of 10; nothing written"},
        {"2:1c,4:39,5:b9", "after frame 4 of 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ScratchDir dir;
        std::vector<std::string> args = record_args(10, "k.apng");
        args.insert(args.end(), {"--keys", c.keys});
        const test::Run run = run_tubes(args, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(dir.names().empty());
    }
    // Keys other than Space are read and ignored: the picture is the plain run's.
    ScratchDir dir;
    std::vector<std::string> args = record_args(10, "k.png");
    args.insert(args.end(), {"--keys", "0:1c,3:9c,9:b9,10:01"});
    ASSERT_EQ(run_tubes(args, dir.path()).exit_code, 0);
    EXPECT_TRUE(test::decode_png(dir / "k.png").pixels == test::reference_run(10).frames[9]);
}

TEST(RecordProgress, LongRunsShowABarWhenStderrIsATerminal) {
    ScratchDir dir;
    // About 3 s of encoding: the bar shows once a run has taken half a second.
    const test::Run run = run_tubes(record_args(1000, "long.apng"), dir.path(), true);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.rfind("\rtubes: frame ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("frame 1000 of 1000 [========================================] 100%"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

TEST(RecordErrors, UnwritablePathExits1NamingItAndLeavesNothing) {
    ScratchDir dir;
    std::ofstream(dir / "plain").put('x');
    std::filesystem::create_directory(dir / "sub.png");
    struct Case {
        std::string output;
        const char* reason;
    };
    const Case cases[] = {
        {"missing/a.png", "No such file or directory"},
        {"plain/a.webm", "Not a directory"},
        {"sub.png", "Is a directory"},
        {"/proc/tubes.gif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const test::Run run = run_tubes(record_args(3, c.output), dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("tubes: " + c.output + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"plain", "sub.png"}));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "sub.png"));
    }
    EXPECT_FALSE(std::filesystem::exists("/proc/tubes.gif"));
}

TEST(RecordErrors, UnwritableTracePathExits1AndLeavesNeitherFile) {
    ScratchDir dir;
    std::vector<std::string> args = record_args(3, "a.png");
    args.insert(args.end(), {"--trace", "missing/t.json"});
    const test::Run run = run_tubes(args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "tubes: missing/t.json: No such file or directory\n");
    EXPECT_TRUE(dir.names().empty());
}

TEST(RecordErrors, ReplacesAnExistingFileOnlyWhenTheNewOneIsComplete) {
    ScratchDir dir;
    std::ofstream(dir / "keep.png") << "old";
    std::vector<std::string> args = record_args(10, "keep.png");
    args.insert(args.end(), {"--keys", "2:39"});
    EXPECT_EQ(run_tubes(args, dir.path()).exit_code, 1);
    EXPECT_EQ(test::read_file(dir / "keep.png"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    ASSERT_EQ(run_tubes(record_args(10, "keep.png"), dir.path()).exit_code, 0);
    EXPECT_EQ(test::decode_png(dir / "keep.png").width, 320);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.png"}));
    // An ordinary new file's permissions, not the temporary file's 0600.
    const mode_t mask = umask(0);
    umask(mask);
    const auto perms = std::filesystem::status(dir / "keep.png").permissions();
    EXPECT_EQ(static_cast<mode_t>(perms), 0666 & ~mask);
}

} // namespace
