// Whole runs through the `tubes` binary: the PNG of frame N, recordings that
// decode back to exactly the frames the emulated PC showed, their timing, the
// --stats line, scripted keys, and files that appear only when complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "run/scaler.hpp"
#include "support/harness.hpp"
#include "support/patterns.hpp"
#include "support/program.hpp"

namespace {

using namespace std::chrono_literals;
using test::run_tubes;
using test::ScratchDir;

constexpr int64_t PERIOD_NUM = 359200;   // one frame: 800 dots x 449 lines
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

// Where the GIF's frame showing emulated frame first + k starts, in
// centiseconds: the nearest to the display's own time.
int64_t gif_centiseconds(uint64_t k) { return (int64_t(k) * PERIOD_NUM * 200 + PERIOD_DEN) / (2 * PERIOD_DEN); }

// The emulated frames a recording of frames first to last shows, in order: a
// GIF shows every second one.
std::vector<uint64_t> shown_frames(const std::string& format, uint64_t first, uint64_t last) {
    std::vector<uint64_t> frames;
    for (uint64_t n = first; n <= last; n += format == "gif" ? 2 : 1)
        frames.push_back(n);
    return frames;
}

// MP4 is H.264 4:2:0 for players, so it comes back close; the rest exactly.
void expect_picture(const std::string& format, const test::Pixels& got, const test::Pixels& want) {
    ASSERT_EQ(got.size(), want.size());
    if (format != "mp4") {
        EXPECT_TRUE(got == want);
        return;
    }
    double error = 0;
    for (size_t i = 0; i < want.size(); ++i)
        for (int shift : {0, 8, 16})
            error += std::abs(int(got[i] >> shift & 0xFF) - int(want[i] >> shift & 0xFF));
    EXPECT_LT(error / (3.0 * want.size()), 2.0);
}

TEST(RecordAnimation, DecodesBackToTheFramesShownAtTheDisplayRateTheSameEveryRun) {
    constexpr uint64_t N = 30;
    const test::Reference reference = test::reference_run(N);
    ScratchDir dir;
    for (const std::string format : {"apng", "gif", "webm", "mp4"}) {
        SCOPED_TRACE(format);
        const std::string name = "run." + format;
        const test::Run run = run_tubes(record_args(N, name), dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out + run.err, "");
        ASSERT_EQ(run_tubes(record_args(N, "again." + format), dir.path()).exit_code, 0);
        const test::Decoded decoded = test::decode_animation(dir / name);
        EXPECT_EQ(decoded.width, 320);
        EXPECT_EQ(decoded.height, 200);
        const std::vector<uint64_t> shown = shown_frames(format, 1, N);
        ASSERT_EQ(decoded.frames.size(), shown.size());
        ASSERT_EQ(decoded.pts.size(), shown.size());
        // The same bytes on every run; MP4's encoder threads may place its
        // bytes differently, but never change what they decode to.
        if (format != "mp4")
            EXPECT_TRUE(test::read_file(dir / name) == test::read_file(dir / ("again." + format)));
        else
            EXPECT_TRUE(test::decode_animation(dir / ("again." + format)).frames == decoded.frames);

        for (size_t k = 0; k < shown.size(); ++k) {
            SCOPED_TRACE("frame " + std::to_string(shown[k]));
            // Where the frame starts, in the stream's time base.
            const double exact = double(k) * PERIOD_NUM * decoded.time_base_den /
                                 (double(PERIOD_DEN) * decoded.time_base_num);
            if (format == "mp4") {
                // MP4 keeps the exact rate: every start is a whole number of ticks.
                EXPECT_EQ(decoded.pts[k] * decoded.time_base_num * PERIOD_DEN,
                          int64_t(k) * PERIOD_NUM * decoded.time_base_den);
            } else if (format == "webm") {
                // WebM counts milliseconds: the nearest one.
                EXPECT_EQ(decoded.pts[k], std::llround(exact));
            } else if (format == "gif") {
                EXPECT_EQ(decoded.pts[k] * decoded.time_base_num * 100,
                          gif_centiseconds(2 * k) * decoded.time_base_den);
            }
            expect_picture(format, decoded.frames[k], reference.frames[shown[k] - 1]);
        }
    }
    const test::ApngTiming apng = test::read_apng_timing(dir / "run.apng");
    EXPECT_EQ(apng.num_frames, N);
    EXPECT_EQ(apng.num_plays, 0u); // loops, as the GIF does
    ASSERT_EQ(apng.delays.size(), N);
    // 359200/25175000 s has no 16-bit fraction; 533/37356 s is the closest.
    for (const auto& [num, den] : apng.delays)
        EXPECT_EQ(std::make_pair(int(num), int(den)), std::make_pair(533, 37356));
    // 6 pixels a unit across for 5 down: each pixel 5/6 as wide as tall, 4:3 in all.
    EXPECT_EQ(apng.phys_unit, 0);
    EXPECT_EQ(std::make_pair(apng.phys_x, apng.phys_y), std::make_pair(6u, 5u));
}

TEST(RecordGif, DelaysAreWholeCentisecondsOfAtLeastTwoWhoseSumFollowsTheDisplay) {
    ScratchDir dir;
    for (const uint64_t frames : {2, 31, 600}) {
        SCOPED_TRACE(frames);
        ASSERT_EQ(run_tubes(record_args(frames, "t.gif"), dir.path()).exit_code, 0);
        const std::vector<int> delays = test::read_gif_delays(dir / "t.gif");
        ASSERT_EQ(delays.size(), (frames + 1) / 2);
        int64_t sum = 0;
        for (size_t j = 0; j < delays.size(); ++j) {
            EXPECT_GE(delays[j], 2) << j;
            if (j + 1 < delays.size()) { // each frame lasts until the next one's true time
                EXPECT_EQ(sum + delays[j], gif_centiseconds(2 * (j + 1))) << j;
            }
            sum += delays[j];
        }
        // The last lasts to the end of the recording, at least 2 cs.
        EXPECT_GE(sum, gif_centiseconds(frames));
        EXPECT_LE(sum, gif_centiseconds(frames) + 1);
    }
}

TEST(RecordRange, FirstAndLoopRecordTheirFramesInEveryFormat) {
    struct Case {
        std::vector<std::string> args;
        uint64_t first;
        uint64_t last;
        std::vector<std::string> formats;
    };
    const std::vector<std::string> all = {"png", "apng", "gif", "webm", "mp4"};
    const Case cases[] = {
        {{"--first", "5", "--frames", "12"}, 5, 12, all},
        {{"--loop"}, 2, 513, all},
        {{"--loop", "--first", "40"}, 40, 551, {"png", "apng"}},
    };
    const test::Reference reference = test::reference_run(551 + 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.first) + "-" + std::to_string(c.last));
        if (c.args[0] == "--loop") { // the frame after the loop is its first again
            EXPECT_TRUE(reference.frames[c.last] == reference.frames[c.first - 1]);
        }
        ScratchDir dir;
        for (const std::string& format : c.formats) {
            SCOPED_TRACE(format);
            std::vector<std::string> args = {"record", "--output", format == "png" ? "f%04d.png" : "r." + format};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const test::Run run = run_tubes(args, dir.path());
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const std::vector<uint64_t> shown = shown_frames(format, c.first, c.last);
            std::vector<test::Pixels> got;
            if (format == "png") {
                EXPECT_EQ(dir.names().size(), shown.size());
                for (const uint64_t n : {shown.front(), shown.back()}) {
                    char name[32];
                    std::snprintf(name, sizeof name, "f%04llu.png", static_cast<unsigned long long>(n));
                    got.push_back(test::decode_png(dir / name).pixels);
                }
            } else {
                const test::Decoded decoded = test::decode_animation(dir / ("r." + format));
                ASSERT_EQ(decoded.frames.size(), shown.size());
                got = {decoded.frames.front(), decoded.frames.back()};
            }
            expect_picture(format, got[0], reference.frames[shown.front() - 1]);
            expect_picture(format, got[1], reference.frames[shown.back() - 1]);
        }
    }
}

// What the window would show at width x height: the sharp 4:3 scaling,
// centred, black around it.
class ScaledReference {
public:
    ScaledReference(int width, int height) : width_(width), shown_(run::fit_4_3(width, height)) {
        scaler_.resize(shown_.w, shown_.h);
        canvas_.assign(static_cast<size_t>(width) * height, 0);
    }
    const test::Pixels& next(const test::Pixels& pixels) {
        frame_->pixels = {};
        std::copy(pixels.begin(), pixels.end(), frame_->pixels.begin());
        scaler_.scale(*frame_, &canvas_[static_cast<size_t>(shown_.y) * width_ + shown_.x], width_);
        return canvas_;
    }

private:
    int width_;
    run::Rect shown_;
    run::SharpScaler scaler_;
    std::unique_ptr<pc::Frame> frame_ = std::make_unique<pc::Frame>();
    test::Pixels canvas_;
};

TEST(RecordSize, RecordsAtTheSizeAskedWithTheWindowsSharpScaling) {
    struct Case {
        std::vector<std::string> args;
        int width;
        int height;
        std::vector<std::string> formats; // lossless, checked frame by frame
    };
    const Case cases[] = {
        {{"--size", "640x480"}, 640, 480, {"png", "apng", "gif", "webm"}},
        {{"--scale", "3"}, 960, 720, {"png"}},
        {{"--size", "700x400"}, 700, 400, {"png", "apng"}}, // wider than 4:3: black at the sides
        {{"--size", "320x200"}, 320, 200, {"png"}},         // as it is, unscaled
    };
    constexpr uint64_t N = 8;
    const test::Reference reference = test::reference_run(N);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<test::Pixels> want;
        ScaledReference scaled(c.width, c.height);
        for (const test::Pixels& frame : reference.frames)
            want.push_back(c.width == 320 && c.height == 200 ? frame : scaled.next(frame));
        ScratchDir dir;
        for (const std::string& format : c.formats) {
            SCOPED_TRACE(format);
            std::vector<std::string> args = record_args(N, "s." + format);
            args.insert(args.end(), c.args.begin(), c.args.end());
            const test::Run run = run_tubes(args, dir.path());
            ASSERT_EQ(run.exit_code, 0) << run.err;
            if (format == "png") {
                const test::Png png = test::decode_png(dir / "s.png");
                EXPECT_EQ(std::make_pair(png.width, png.height), std::make_pair(c.width, c.height));
                EXPECT_TRUE(png.pixels == want.back());
                continue;
            }
            const test::Decoded decoded = test::decode_animation(dir / ("s." + format));
            EXPECT_EQ(std::make_pair(decoded.width, decoded.height), std::make_pair(c.width, c.height));
            const std::vector<uint64_t> shown = shown_frames(format, 1, N);
            ASSERT_EQ(decoded.frames.size(), shown.size());
            for (size_t k = 0; k < shown.size(); ++k)
                EXPECT_TRUE(decoded.frames[k] == want[shown[k] - 1]) << "frame " << shown[k];
            if (format == "apng") { // square pixels now: no aspect to state
                EXPECT_EQ(test::read_apng_timing(dir / "s.apng").phys_unit, -1);
            }
        }
    }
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

        const pc::FrameCounters want = test::reference_run(12, std::string(timing) == "isa8" ? pc::Timing::isa8
                                                                                             : pc::Timing::instant)
                                           .counters[11];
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
        // Press and release in one frame: the press reaches port 0x60 first, and is read.
        {"4:39,4:b9", "the effect ended after frame 4 of 10; nothing written"},
        {"3:1c,3:9c,3:39,3:b9", "the effect ended after frame 5 of 10; nothing written"},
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

// The line is never as wide as the terminal, so that each update overwrites the
// last in place instead of wrapping onto a new line: the bar narrows at 80
// columns, and at 40 the percentage stands alone.
TEST(RecordProgress, LongRunsShowALineThatFitsTheTerminalWhenStderrIsOne) {
    struct Case {
        unsigned short columns;
        const char* last; // the last update
    };
    const Case cases[] = {
        {120, "\rtubes: frame 3000 of 3000 [========================================] 100%, 0:00 left"},
        {0, "\rtubes: frame 3000 of 3000 [===================================] 100%, 0:00 left"}, // 80 assumed
        {60, "\rtubes: frame 3000 of 3000 [===============] 100%, 0:00 left"},
        {50, "\rtubes: frame 3000 of 3000, 100%, 0:00 left"},
        {40, "\rtubes: 100%"},
        {8, "\r100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        ScratchDir dir;
        // About a second of encoding: the line shows once a run has taken half a second.
        const test::Run run = run_tubes(record_args(3000, "long.webm"), dir.path(), true, c.columns);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_EQ(run.err.rfind("\r", 0), 0u) << run.err;
        ASSERT_EQ(run.err.back(), '\n');
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
        // The terminal turns the final newline into \r\n.
        std::string updates_text = run.err.substr(0, run.err.size() - 1);
        if (updates_text.back() == '\r')
            updates_text.pop_back();
        // The last words name the file written and its size, over the last update.
        const size_t end = updates_text.rfind('\r');
        EXPECT_TRUE(test::matches(updates_text.substr(end), "\rtubes: wrote long\\.webm \\([0-9.]+ MB\\) *"))
            << updates_text.substr(end);
        updates_text.resize(end);
        const std::string last = updates_text.substr(updates_text.rfind('\r'));
        EXPECT_EQ(last.substr(0, std::strlen(c.last)), c.last);
        // Each update, its padding over a longer one before included, within the columns.
        const size_t columns = c.columns ? c.columns : 80;
        std::istringstream updates(updates_text.substr(1));
        for (std::string update; std::getline(updates, update, '\r');)
            EXPECT_LT(update.size(), columns) << update;
        if (c.columns > 40) {
            EXPECT_NE(run.err.find(" left"), std::string::npos) << run.err; // the time to go
        }
    }
}

// A recording too quick for the progress line still ends on what it wrote, in a
// terminal; anywhere else it says nothing.
TEST(RecordProgress, AQuickRunNamesWhatItWroteInATerminalOnly) {
    ScratchDir dir;
    const test::Run terminal = run_tubes(record_args(3, "quick.png"), dir.path(), true);
    ASSERT_EQ(terminal.exit_code, 0) << terminal.err;
    EXPECT_TRUE(test::matches(terminal.err, "\rtubes: wrote quick\\.png \\([0-9.]+ (bytes|KB)\\)\r\n")) << terminal.err;
    const test::Run piped = run_tubes(record_args(3, "piped.png"), dir.path());
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

TEST(RecordErrors, UnwritablePathExits1NamingItAndLeavesNothing) {
    ScratchDir dir;
    std::ofstream(dir / "plain").put('x');
    std::filesystem::create_directory(dir / "sub.png");
    struct Case {
        std::string output;
        const char* reason;
        std::string named = ""; // what the message names, when not the output
    };
    const Case cases[] = {
        {"missing/a.png", "the folder missing/ does not exist"},
        {"plain/a.webm", "Not a directory"},
        {"sub.png", "Is a directory"},
        {"/proc/tubes.gif", ""},
        // A PNG sequence is named as asked for, not by some frame's file, and
        // its missing folder in the same words.
        {"missing/k/%04d.png", "the folder missing/k/ does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const test::Run run = run_tubes(record_args(3, c.output), dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("tubes: " + (c.named.empty() ? c.output : c.named) + ": ", 0), 0u) << run.err;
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
    EXPECT_EQ(run.err, "tubes: missing/t.json: the folder missing/ does not exist\n");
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

TEST(RecordSequence, NumbersOnePngAFrameAndKeepsWhatWasWrittenWhenTheEffectEndsEarly) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "seq");
    std::vector<std::string> args = record_args(6, "seq/%%f%03d.png");
    args.insert(args.end(), {"--first", "3"});
    ASSERT_EQ(run_tubes(args, dir.path()).exit_code, 0);
    const std::vector<std::string> names = {"%f003.png", "%f004.png", "%f005.png", "%f006.png"};
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "seq"))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, names);
    const test::Reference reference = test::reference_run(6);
    EXPECT_TRUE(test::decode_png(dir / "seq" / "%f005.png").pixels == reference.frames[4]);

    args = record_args(10, "e%d.png");
    args.insert(args.end(), {"--keys", "4:39"});
    const test::Run run = run_tubes(args, dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("the effect ended after frame 4 of 10; frames 1 to 4 written"), std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "e4.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "e5.png"));
}

TEST(RecordErrors, ImpossibleRangesSizesAndPatternsAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--output", "a.png"}, "record needs --frames N (the last frame), --count N or --loop"},
        {{"--loop", "--frames", "9", "--output", "a.gif"}, "--frames: not with --loop"},
        {{"--loop", "--first", "1", "--output", "a.gif"}, "--loop: frame 1 is the mode set's blank page"},
        {{"--first", "9", "--frames", "3", "--output", "a.gif"},
         "--first 9 is after it; for 3 frames from frame 9 write --first 9 --count 3"},
        {{"--loop", "--first", "999999", "--output", "a.gif"}, "would end after frame 1000000"},
        {{"--frames", "3", "--size", "640", "--output", "a.png"}, "--size: '640' is not WIDTHxHEIGHT"},
        {{"--frames", "3", "--size", "", "--output", "a.png"}, "--size: '' is not WIDTHxHEIGHT"},
        {{"--frames", "3", "--size", "x", "--output", "a.png"}, "--size: 'x' is not WIDTHxHEIGHT"},
        {{"--frames", "3", "--size", "+640x480", "--output", "a.png"}, "--size: '+640x480' is not WIDTHxHEIGHT"},
        {{"--frames", "3", "--size", "0x100", "--output", "a.png"}, "--size: '0x100'"},
        {{"--frames", "3", "--size", "9000x100", "--output", "a.png"}, "each from 1 to 8192"},
        {{"--frames", "3", "--size", "640x480", "--scale", "2", "--output", "a.png"}, "--size: not with --scale"},
        {{"--frames", "3", "--size", "641x480", "--output", "a.mp4"}, "MP4 needs an even width and height"},
        {{"--frames", "3", "--output", "f%s.png"}, "'%' must begin %d, %0Nd (N from 1 to 9) or %%"},
        {{"--frames", "3", "--output", "f%d%d.png"}, "only one %d may number the frames"},
        {{"--frames", "3", "--output", "%d/f.png"}, "belongs in the file's name"},
        {{"--frames", "3", "--output", "f%d.gif"}, "only PNG frames can be numbered"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"record"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1] + " " + args[2]);
        const test::Run run = run_tubes(args, dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(dir.names().empty());
    }
}

// What readelf -d says the program needs.
std::string needed_libraries(const std::string& program) {
    std::string out;
    FILE* readelf = popen(("readelf -d '" + program + "'").c_str(), "r");
    if (!readelf)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, readelf))
        if (std::string(line).find("(NEEDED)") != std::string::npos)
            out += line;
    pclose(readelf);
    return out;
}

TEST(RecordModule, LibavLoadsOnlyForTheFormatsThatNeedItAndItsAbsenceIsNamed) {
    const std::string program = TUBES_BINARY;
    const std::string needed = needed_libraries(program);
    ASSERT_NE(needed.find("libc.so"), std::string::npos) << needed;
    for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale"})
        EXPECT_EQ(needed.find(library), std::string::npos) << needed;
    const std::string module = (std::filesystem::path(program).parent_path() / "tubes-video.so").string();
    EXPECT_NE(needed_libraries(module).find("libavcodec"), std::string::npos);

    // A copy of the program with no module beside it, nor in ../lib.
    ScratchDir dir;
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::copy_file(program, dir / "bin" / "tubes");
    for (const char* name : {"a.gif", "a.webm", "a.mp4"}) {
        SCOPED_TRACE(name);
        const test::Run run = test::run_program(dir / "bin" / "tubes", record_args(3, name), dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err.rfind("tubes: writing ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("needs tubes-video.so and libav: no tubes-video.so in "), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"bin"});
    }
    for (const char* name : {"a.png", "a.apng"}) {
        SCOPED_TRACE(name);
        const test::Run run = test::run_program(dir / "bin" / "tubes", record_args(3, name), dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    // Installed: bin/tubes finds lib/.../tubes/tubes-video.so.
    const std::filesystem::path installed = dir / "bin" / TUBES_MODULE_DIR;
    std::filesystem::create_directories(installed);
    std::filesystem::copy_file(module, installed / "tubes-video.so");
    const test::Run run = test::run_program(dir / "bin" / "tubes", record_args(3, "b.gif"), dir.path());
    EXPECT_EQ(run.exit_code, 0) << run.err;
}

// The README's recipes for sharing, each line of the code block under its
// "Sharing it" heading that runs `tubes record`.
std::vector<std::vector<std::string>> sharing_recipes() {
    const std::string readme = harness::read_text(TUBES_SOURCE_DIR "/README.md");
    const size_t section = readme.find("\n## Sharing it");
    if (section == std::string::npos)
        return {};
    const size_t start = readme.find("```sh\n", section);
    const size_t end = readme.find("```", start + 6);
    std::vector<std::vector<std::string>> recipes;
    std::istringstream lines(readme.substr(start + 6, end - start - 6));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        if (args.size() > 2 && (args[0] == "./tubes" || args[0] == "tubes") && args[1] == "record")
            recipes.emplace_back(args.begin() + 1, args.end());
    }
    return recipes;
}

// What a player shows: the picture's width over its height, with the sample
// aspect ratio the file gives (none: square pixels), as ffprobe reads it.
struct Shape {
    int width = 0, height = 0, sar_num = 1, sar_den = 1;
};
std::optional<Shape> probe(const std::filesystem::path& file) {
    const harness::Result run = harness::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "stream=width,height,sample_aspect_ratio", "-of", "csv=p=0",
                                              file.string()},
                                             60s);
    Shape shape;
    char sar[32] = {};
    if (run.status != 0 || std::sscanf(run.out.c_str(), "%d,%d,%31s", &shape.width, &shape.height, sar) < 2)
        return std::nullopt;
    if (std::sscanf(sar, "%d:%d", &shape.sar_num, &shape.sar_den) != 2 || shape.sar_num == 0 || shape.sar_den == 0)
        shape.sar_num = shape.sar_den = 1; // N/A or 0:1: nothing said, square pixels
    return shape;
}

// Every recipe gives a file that players, browsers and sites show at 4:3:
// square pixels at a 4:3 size, by ffprobe's reading (which is ffmpeg's, and
// most sites convert with it). A loop is shortened to a few frames here; the
// shape does not depend on how many there are.
TEST(RecordSharing, EveryReadmeRecipeGivesAFourByThreePicture) {
    if (harness::run({"ffprobe", "-version"}).status != 0)
        GTEST_SKIP() << "no ffprobe (tools/setup.sh test installs ffmpeg)";
    const auto recipes = sharing_recipes();
    ASSERT_GE(recipes.size(), 3u) << "no recipes found in the README's \"Sharing it\"";
    std::set<std::string> extensions;
    for (std::vector<std::string> args : recipes) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const auto loop = std::find(args.begin(), args.end(), "--loop");
        if (loop != args.end()) {
            *loop = "--frames";
            args.insert(loop + 1, "6");
        }
        const auto output = std::find(args.begin(), args.end(), "--output");
        ASSERT_NE(output, args.end());
        ASSERT_NE(output + 1, args.end());
        extensions.insert(std::filesystem::path(*(output + 1)).extension().string());
        ScratchDir dir;
        const test::Run run = run_tubes(args, dir.path());
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto shape = probe(dir / *(output + 1));
        ASSERT_TRUE(shape.has_value());
        EXPECT_EQ(int64_t(shape->width) * shape->sar_num * 3, int64_t(shape->height) * shape->sar_den * 4)
            << shape->width << "x" << shape->height << ", pixels " << shape->sar_num << ":" << shape->sar_den;
    }
    // One for each place people share: chat and forums, video sites, a screenshot.
    EXPECT_TRUE(extensions.count(".gif"));
    EXPECT_TRUE(extensions.count(".mp4") || extensions.count(".webm"));
    EXPECT_TRUE(extensions.count(".png"));
}

} // namespace
