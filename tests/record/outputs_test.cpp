// Where a recording goes, through the `tubes` binary: outputs that are not
// files (FIFOs, devices, the process's own descriptors) written in place and
// never replaced, closed standard descriptors, outputs that are one file, and
// temporary files that never outlive a run, whatever happens to their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/loop.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/harness.hpp"
#include "support/patterns.hpp"
#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::run_tubes;
using test::ScratchDir;

std::vector<std::string> record_args(uint64_t frames, const std::string& output, const std::string& format = "") {
    std::vector<std::string> args = {"record", "--frames", std::to_string(frames), "--output", output};
    if (!format.empty())
        args.insert(args.end(), {"--format", format});
    return args;
}

// `tubes ARGS` run by sh with the redirections given (">> out.bin", ">&-"),
// stdout and stderr otherwise captured.
test::Run run_redirected(const std::string& redirections, const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> sh = {"-c", "exec \"$@\" " + redirections, "sh", TUBES_BINARY};
    sh.insert(sh.end(), args.begin(), args.end());
    return test::run_program("/bin/sh", sh, cwd);
}

size_t lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// What a reader of the FIFO at path got, while `run` wrote to it.
template <typename Run>
std::string read_fifo_while(const fs::path& path, Run run) {
    std::string got;
    std::thread reader([&] {
        std::ifstream in(path, std::ios::binary);
        got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    });
    run();
    reader.join();
    return got;
}

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct StreamCase {
    const char* format;
    const char* decoded_as; // a name with the format's extension, for the decoders
};
constexpr StreamCase STREAMED[] = {{"png", "got.png"}, {"gif", "got.gif"}, {"webm", "got.webm"}};

// Frames 1 to 12 decode from what was streamed as from the file the same run writes.
void expect_same_recording(const fs::path& streamed, const fs::path& file, const std::string& format) {
    if (format == "png") {
        EXPECT_EQ(test::read_file(streamed), test::read_file(file));
        return;
    }
    const test::Decoded a = test::decode_animation(streamed);
    const test::Decoded b = test::decode_animation(file);
    EXPECT_FALSE(a.frames.empty());
    EXPECT_EQ(a.frames, b.frames);
}

TEST(RecordInPlace, AFifoGetsTheRecordingAsItIsWrittenAndStaysAFifo) {
    for (const StreamCase& c : STREAMED) {
        SCOPED_TRACE(c.format);
        ScratchDir dir;
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
        fs::create_symlink("pipe", dir / "link");
        for (const char* name : {"pipe", "link"}) {
            SCOPED_TRACE(name);
            test::Run run;
            const std::string got = read_fifo_while(
                dir / "pipe", [&] { run = run_tubes(record_args(12, name, c.format), dir.path()); });
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(run.err, "");
            write_bytes(dir / c.decoded_as, got);
            ASSERT_EQ(run_tubes(record_args(12, std::string("file.") + c.format), dir.path()).exit_code, 0);
            expect_same_recording(dir / c.decoded_as, dir / (std::string("file.") + c.format), c.format);
            EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
            EXPECT_TRUE(fs::is_symlink(dir / "link"));
            fs::remove(dir / c.decoded_as);
            fs::remove(dir / (std::string("file.") + c.format));
            EXPECT_EQ(dir.names(), (std::vector<std::string>{"link", "pipe"})); // no temporary file beside them
        }
    }
}

// A trace into a FIFO, beside a GIF that starts again once it has seen the
// second frame's colours: the reader gets one whole trace, that of the run
// that finished.
TEST(RecordInPlace, ATraceIntoAFifoIsOneWholeTraceThoughTheRecordingStartedAgain) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::vector<std::string> args = record_args(12, "a.gif");
    args.insert(args.end(), {"--trace", "pipe"});
    test::Run run;
    const std::string got = read_fifo_while(dir / "pipe", [&] { run = run_tubes(args, dir.path()); });
    EXPECT_EQ(run.exit_code, 0) << run.err;
    args[args.size() - 1] = "file.json";
    ASSERT_EQ(run_tubes(args, dir.path()).exit_code, 0);
    const std::vector<uint8_t> file = test::read_file(dir / "file.json");
    EXPECT_EQ(got, std::string(file.begin(), file.end()));
    EXPECT_EQ(got.rfind("{\"displayTimeUnit\"", 0), 0u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.gif", "file.json", "pipe"}));
}

// A character device of our own, the same as the system's /dev/null (1, 3),
// in a scratch folder: written in place, directly or through a link, and
// never replaced by a file; the formats that must seek are refused.
TEST(RecordInPlace, ACharacterDeviceIsWrittenAndNeverReplaced) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root; run as root to check that a device is written in place";
    ScratchDir dir;
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_symlink("null", dir / "out.webm");
    const auto still_the_device = [&] {
        struct stat info {};
        ASSERT_EQ(lstat((dir / "null").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
        EXPECT_EQ(info.st_rdev, makedev(1, 3));
        EXPECT_TRUE(fs::is_symlink(dir / "out.webm"));
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"null", "out.webm"}));
    };
    for (const StreamCase& c : STREAMED) {
        for (const char* name : {"null", "out.webm"}) {
            SCOPED_TRACE(std::string(c.format) + " to " + name);
            const test::Run run = run_tubes(record_args(5, name, c.format), dir.path());
            EXPECT_EQ(run.exit_code, 0) << run.err;
            still_the_device();
        }
    }
    // Standard output on the device: /dev/stdout is written as `-` is.
    for (const char* output : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(output);
        const test::Run run = run_redirected("> null", record_args(5, output, "webm"), dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        still_the_device();
    }
    for (const char* format : {"apng", "mp4"}) {
        SCOPED_TRACE(format);
        const test::Run run = run_tubes(record_args(5, "out.webm", format), dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err.rfind(std::string("tubes: --output 'out.webm': ") + format + " cannot be streamed", 0), 0u)
            << run.err;
        EXPECT_EQ(lines(run.err), 1u) << run.err;
        still_the_device();
    }
}

// /dev/stdout is the process's own descriptor 1, here a scratch file opened
// for appending by the shell: what was in it stays, and the recording
// follows, byte for byte what `-` writes. So does /proc/self/fd/N.
TEST(RecordInPlace, DevStdoutAppendedToAFileKeepsWhatWasThereAndEqualsDash) {
    for (const StreamCase& c : STREAMED) {
        SCOPED_TRACE(c.format);
        ScratchDir dir;
        const test::Run dash = run_redirected("> dash.bin", record_args(12, "-", c.format), dir.path());
        ASSERT_EQ(dash.exit_code, 0) << dash.err;
        const std::vector<uint8_t> recording = test::read_file(dir / "dash.bin");
        ASSERT_FALSE(recording.empty());
        const std::string before = "earlier lines\n";
        struct Case {
            const char* redirections;
            const char* output;
            const char* file;
        };
        for (const Case& w :
             {Case{">> out.bin", "/dev/stdout", "out.bin"}, Case{"5>> fd5.bin", "/proc/self/fd/5", "fd5.bin"}}) {
            SCOPED_TRACE(w.output);
            write_bytes(dir / w.file, before);
            const test::Run run = run_redirected(w.redirections, record_args(12, w.output, c.format), dir.path());
            EXPECT_EQ(run.exit_code, 0) << run.err;
            std::vector<uint8_t> expected(before.begin(), before.end());
            expected.insert(expected.end(), recording.begin(), recording.end());
            EXPECT_EQ(test::read_file(dir / w.file), expected);
        }
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"dash.bin", "fd5.bin", "out.bin"}));
    }
    ScratchDir dir;
    for (const char* format : {"apng", "mp4"}) {
        SCOPED_TRACE(format);
        const test::Run run = run_redirected(">> out.bin", record_args(5, "/dev/stdout", format), dir.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find("cannot be streamed"), std::string::npos) << run.err;
        EXPECT_EQ(test::read_file(dir / "out.bin").size(), 0u);
    }
}

// A terminal stays refused, named as it may be: stderr on a pseudo-terminal.
TEST(RecordInPlace, ATerminalIsRefused) {
    ScratchDir dir;
    for (const char* output : {"/dev/stderr", "/proc/self/fd/2"}) {
        SCOPED_TRACE(output);
        const test::Run run = run_tubes(record_args(3, output, "png"), dir.path(), true);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_NE(run.err.find(std::string("tubes: --output '") + output + "': descriptor 2 is a terminal"),
                  std::string::npos)
            << run.err;
        EXPECT_TRUE(dir.names().empty());
    }
}

// A descriptor 0, 1 or 2 closed at start would be taken by the first file
// opened, and whatever was meant for it would land there: here libav's own
// lines (asked for with --verbose) in the WebM a FIFO carries.
TEST(RecordStandardDescriptors, ClosedOnesTakeNoFileAndAClosedStdoutIsRefused) {
    ScratchDir dir;
    for (const char* output : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(output);
        const test::Run run = run_redirected(">&-", record_args(3, output, "png"), dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "tubes: standard output is closed\n");
    }
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    for (const char* redirections : {"2>&-", "<&- 2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(redirections);
        std::vector<std::string> args = record_args(12, "pipe", "webm");
        args.push_back("--verbose");
        test::Run run;
        const std::string got = read_fifo_while(dir / "pipe",
                                                [&] { run = run_redirected(redirections, args, dir.path()); });
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(got.find("libvpx"), std::string::npos);
        write_bytes(dir / "got.webm", got);
        EXPECT_EQ(test::decode_animation(dir / "got.webm").frames.size(), 12u);
    }
}

// Two outputs that are one file or one stream, whatever route leads to each
// (a name, a link, a link to a name not made yet, "-", a descriptor that is a
// copy of standard output, a hard link, a frame of the sequence), are refused
// before anything is written. The scratch links "stdout" and "stderr" lead
// where /dev/stdout and /dev/stderr do.
TEST(RecordErrors, OutputsThatAreOneFileOrStreamAreUsageErrorsNamingBoth) {
    ScratchDir dir;
    std::ofstream(dir / "a.apng") << "x";
    fs::create_hard_link(dir / "a.apng", dir / "hard.json");
    std::ofstream(dir / "x.json") << "x";
    fs::create_hard_link(dir / "x.json", dir / "h001.png");
    fs::create_symlink("/proc/self/fd/1", dir / "stdout");
    fs::create_symlink("/proc/self/fd/2", dir / "stderr");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    fs::create_symlink("pipe", dir / "to-pipe");
    // Links to names no file has yet.
    fs::create_symlink("f002.png", dir / "t.json");
    fs::create_symlink("o2.png", dir / "tt2.json");
    fs::create_symlink("t3.json", dir / "ev.json");
    fs::create_symlink("mid.json", dir / "chain.json");
    fs::create_symlink("o3.png", dir / "mid.json");
    fs::create_symlink("t4.json", dir / "g002.png");
    // Frames of one sequence that would be one file: a link to a later
    // frame's name, two links to one file; and hard links, each name
    // replaced on its own.
    fs::create_symlink("k002.png", dir / "k001.png");
    std::ofstream(dir / "shared.png") << "x";
    fs::create_symlink("shared.png", dir / "m001.png");
    fs::create_symlink("./shared.png", dir / "m003.png");
    std::ofstream(dir / "n001.png") << "x";
    fs::create_hard_link(dir / "n001.png", dir / "n002.png");
    const std::vector<std::string> before = dir.names();
    static constexpr const char* MADE_BY_THE_SHELL[] = {"out.bin", "both.bin", "both.csv", "h002.png"};
    struct Case {
        std::string redirections;
        std::vector<std::string> options; // after record --frames 3 --format png
        const char* message;              // "" when the outputs are apart
    };
    const Case cases[] = {
        {"> out.bin",
         {"--output", "-", "--trace", "stdout"},
         "--trace 'stdout' and --output - both write descriptor 1"},
        {"> out.bin", {"--output", "stdout", "--trace", "/proc/self/fd/1"}, "both write descriptor 1"},
        {"> out.bin", {"--output", "b.png", "--trace", "stdout", "--stats"}, "--stats and --trace 'stdout' both want"},
        {"> out.bin 8>&1", {"--output", "-", "--trace", "/proc/self/fd/8"}, "lead to the same file"},
        {"> out.bin 2>&1", {"--output", "-", "--trace", "stderr"}, "lead to the same file"},
        {"> both.bin", {"--output", "-", "--trace", "both.bin"}, "--trace 'both.bin' and --output - lead to"},
        {"> both.csv", {"--output", "b.png", "--events", "both.csv", "--stats"}, "--stats and --events 'both.csv'"},
        {"", {"--output", "pipe", "--trace", "to-pipe"}, "lead to the same pipe"},
        {"", {"--output", "a.apng", "--trace", "hard.json"}, "--trace 'hard.json' and --output 'a.apng' name the same"},
        {"", {"--output", "o2.png", "--trace", "tt2.json"}, "--trace 'tt2.json' and --output 'o2.png' name the same"},
        {"", {"--output", "o3.png", "--trace", "chain.json"}, "name the same file"},
        {"", {"--output", "b.png", "--trace", "t3.json", "--events", "ev.json"}, "--events 'ev.json' and --trace"},
        {"", {"--output", "f%03d.png", "--trace", "f002.png"}, "--trace 'f002.png' and --output 'f%03d.png': frame 2"},
        {"", {"--output", "f%03d.png", "--trace", "./f003.png"}, "frame 3 of the sequence"},
        {"", {"--output", "f%d.png", "--trace", "../" + dir.path().filename().string() + "/f1.png"}, "frame 1 of"},
        {"", {"--output", "f%03d.png", "--trace", "t.json"}, "--trace 't.json' and --output 'f%03d.png': frame 2"},
        {"", {"--output", "g%03d.png", "--trace", "t4.json"}, "frame 2 of the sequence"},
        {"", {"--output", "h%03d.png", "--trace", "x.json"}, "frame 1 of the sequence"},
        {"> h002.png", {"--output", "h%03d.png", "--stats"}, "--stats and --output 'h%03d.png': frame 2"},
        {"", {"--output", "k%03d.png"}, "--output 'k%03d.png': frames 1 and 2 of the sequence are the same file"},
        {"", {"--output", "m%03d.png"}, "--output 'm%03d.png': frames 1 and 3 of the sequence are the same file"},
        {"", {"--output", "n%03d.png"}, ""},
        {"", {"--output", "f%03d.png", "--trace", "f2.png"}, ""},   // the sequence writes f002.png
        {"", {"--output", "f%03d.png", "--trace", "f004.png"}, ""}, // after the last frame
        {"", {"--output", "f%d.png", "--trace", "g2.png"}, ""},
        {"> out.bin 8>both.bin", {"--output", "-", "--trace", "/proc/self/fd/8"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"record", "--frames", "3", "--format", "png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.redirections + " " + ::testing::PrintToString(c.options));
        const test::Run run = run_redirected(c.redirections, args, dir.path());
        std::vector<std::string> after = dir.names();
        for (const char* made : MADE_BY_THE_SHELL)
            after.erase(std::remove(after.begin(), after.end(), made), after.end());
        if (*c.message) {
            EXPECT_EQ(run.exit_code, 2);
            // With 2>&1 the message is in the file, and it alone.
            const bool into_file = c.redirections.find("2>&1") != std::string::npos;
            const std::vector<uint8_t> file = into_file ? test::read_file(dir / "out.bin") : std::vector<uint8_t>{};
            const std::string err = into_file ? std::string(file.begin(), file.end()) : run.err;
            EXPECT_EQ(err.rfind("tubes: ", 0), 0u) << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_EQ(lines(err), 1u) << err;
            EXPECT_EQ(after, before); // nothing written, no link replaced
            for (const char* made : MADE_BY_THE_SHELL) {
                if (!into_file && fs::exists(dir / made)) {
                    EXPECT_EQ(fs::file_size(dir / made), 0u) << made;
                }
            }
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
        }
        for (const std::string& name : after)
            if (std::find(before.begin(), before.end(), name) == before.end())
                fs::remove(dir / name);
        for (const char* made : MADE_BY_THE_SHELL)
            fs::remove(dir / made);
    }
    EXPECT_EQ(test::read_file(dir / "a.apng"), (std::vector<uint8_t>{'x'}));
    EXPECT_EQ(test::read_file(dir / "x.json"), (std::vector<uint8_t>{'x'}));
    EXPECT_EQ(test::read_file(dir / "shared.png"), (std::vector<uint8_t>{'x'}));
    EXPECT_NE(fs::file_size(dir / "n001.png"), fs::file_size(dir / "n002.png")); // frames 1 and 2, apart
}

// A block device of the test's own: a loop device over a scratch file,
// reached only through a node made in the scratch folder with mknod (the
// loop's number comes from the loop control, not from a name in /dev).
class ScratchDisk {
public:
    static constexpr size_t SIZE = 1 << 20;

    explicit ScratchDisk(const fs::path& dir) : node_(dir / "disk") {
        if (geteuid() != 0) {
            why_not_ = "making a block device needs root";
            return;
        }
        std::ofstream(dir / "disk.img", std::ios::binary) << std::string(SIZE, '\0');
        const int backing = open((dir / "disk.img").c_str(), O_RDWR | O_CLOEXEC);
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (backing < 0 || control < 0) {
            why_not_ = "no loop devices on this machine";
        }
        // Another program may take the free loop device first: try again.
        for (int attempt = 0; attempt < 20 && why_not_.empty() && fd_ < 0; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0) {
                why_not_ = std::string("no free loop device: ") + std::strerror(errno);
                break;
            }
            fs::remove(node_);
            if (mknod(node_.c_str(), S_IFBLK | 0600, makedev(7, number)) != 0) {
                why_not_ = std::string("mknod: ") + std::strerror(errno);
                break;
            }
            const int fd = open(node_.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0 && ioctl(fd, LOOP_SET_FD, backing) == 0) {
                fd_ = fd;
            } else if (fd >= 0) {
                close(fd);
            }
        }
        if (fd_ < 0 && why_not_.empty())
            why_not_ = "no loop device could be set up";
        if (backing >= 0)
            close(backing);
        if (control >= 0)
            close(control);
    }
    ~ScratchDisk() {
        if (fd_ >= 0) {
            ioctl(fd_, LOOP_CLR_FD);
            close(fd_);
        }
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    const std::string& why_not() const { return why_not_; } // "" when it is there
    // Whether its first bytes are still the zeros it was made with, read
    // through the node, past any cache.
    bool untouched() const {
        std::vector<char> head(4096, 'x');
        return pread(fd_, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
               std::all_of(head.begin(), head.end(), [](char c) { return c == 0; });
    }

private:
    fs::path node_;
    int fd_ = -1;
    std::string why_not_;
};

// A disk is never written in place, however it is reached: by its name, a
// link, standard output or a descriptor open on it, and not by --stats or
// the program's messages either. Nothing else is left behind.
TEST(RecordErrors, ABlockDeviceIsRefusedHoweverItIsReached) {
    ScratchDir dir;
    const ScratchDisk disk(dir.path());
    if (!disk.why_not().empty())
        GTEST_SKIP() << "no block device to try: " << disk.why_not();
    fs::create_symlink("disk", dir / "to-disk");
    const std::vector<std::string> before = dir.names();
    struct Case {
        const char* redirections;
        std::vector<std::string> options; // after record --frames 10 --format png
    };
    const Case cases[] = {
        {"", {"--output", "disk"}},
        {"", {"--output", "to-disk"}},
        {"> disk", {"--output", "-"}},
        {"7> disk", {"--output", "/proc/self/fd/7"}},
        {"7> disk", {"--output", "a.png", "--trace", "/proc/self/fd/7"}},
        {"> disk", {"--output", "a.png", "--stats"}},
        {"> to-disk", {"--output", "a.png", "--trace", "t.json", "--stats"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"record", "--frames", "10", "--format", "png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(std::string(c.redirections) + " " + ::testing::PrintToString(c.options));
        const test::Run run = run_redirected(c.redirections, args, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("is a block device"), std::string::npos) << run.err;
        EXPECT_EQ(lines(run.err), 1u) << run.err;
        EXPECT_TRUE(disk.untouched());
        EXPECT_EQ(dir.names(), before);
    }
    // Standard error on the disk: the messages are dropped, the exit status
    // still tells.
    for (const auto& [options, exit_code] :
         std::vector<std::pair<std::vector<std::string>, int>>{{{"--output", "missing/a.png"}, 1},
                                                               {{"--output", "a.png", "--bogus"}, 2},
                                                               {{"--output", "-", "--trace", "/proc/self/fd/2"}, 1}}) {
        std::vector<std::string> args = {"record", "--frames", "3", "--format", "png"};
        args.insert(args.end(), options.begin(), options.end());
        SCOPED_TRACE(::testing::PrintToString(options));
        const test::Run run = run_redirected("2> disk > out.bin", args, dir.path());
        EXPECT_EQ(run.exit_code, exit_code);
        EXPECT_TRUE(disk.untouched());
        fs::remove(dir / "out.bin");
        EXPECT_EQ(dir.names(), before);
    }
}

// --stats whose line cannot be written (standard output on a full device of
// the test's own, as /dev/full is), or a trace going to such a device, fails
// the recording, and nothing is left: not the recording, not its trace or
// events.
TEST(RecordErrors, StatsOrATraceThatCannotBeWrittenLeaveNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root; run as root to check a full standard output";
    ScratchDir dir;
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    struct Case {
        const char* redirections;
        std::vector<std::string> options; // after record --frames 5 --output OUTPUT
        const char* message;
    };
    const Case cases[] = {
        {"> full",
         {"--stats", "--trace", "t.json", "--events", "e.csv"},
         "tubes: standard output: No space left on device\n"},
        {"", {"--trace", "full", "--events", "e.csv"}, "tubes: full: No space left on device\n"},
        {"> full", {"--trace", "-"}, "tubes: standard output: No space left on device\n"},
    };
    for (const Case& c : cases)
        for (const char* output : {"a.png", "a.apng", "a.gif"}) {
            SCOPED_TRACE(std::string(output) + " " + c.redirections + " " + ::testing::PrintToString(c.options));
            std::vector<std::string> args = {"record", "--frames", "5", "--output", output};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const test::Run run = run_redirected(c.redirections, args, dir.path());
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.err, c.message);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"full"});
        }
}

// A PNG sequence puts each frame in place as it is done; when the recording
// then fails (its trace, its events or --stats cannot be written), the frames
// it made are taken back and the files that were there before stay as they
// were, their bytes too. A recording that the effect ends early keeps its
// frames, those that replaced earlier files as well.
TEST(RecordErrors, AFailedSequenceLeavesTheFolderAsItWas) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mknod needs root; run as root to check a sequence that fails";
    ScratchDir dir;
    ASSERT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    fs::create_symlink("full", dir / "full.csv");
    fs::create_directory(dir / "seq");
    write_bytes(dir / "seq/f002.png", "earlier");
    write_bytes(dir / "seq/f009.png", "earlier");
    write_bytes(dir / "seq/notes.txt", "mine");
    const std::vector<std::string> before = ScratchDir::names_in(dir / "seq");
    struct Case {
        const char* redirections;
        std::vector<std::string> options; // after record --frames 6 --output seq/f%03d.png
        const char* message;
    };
    const Case cases[] = {
        {"", {"--trace", "full"}, "tubes: full: No space left on device\n"},
        {"> full", {"--trace", "-"}, "tubes: standard output: No space left on device\n"},
        {"", {"--trace", "seq/t.json", "--events", "full.csv"}, "tubes: full.csv: No space left on device\n"},
        {"> full", {"--stats", "--events", "seq/e.json"}, "tubes: standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.redirections) + " " + ::testing::PrintToString(c.options));
        std::vector<std::string> args = record_args(6, "seq/f%03d.png");
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::Run run = run_redirected(c.redirections, args, dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(ScratchDir::names_in(dir / "seq"), before);
        EXPECT_EQ(harness::read_text(dir / "seq/f002.png"), "earlier");
    }
    std::vector<std::string> args = record_args(6, "seq/f%03d.png");
    args.insert(args.end(), {"--keys", "4:39"});
    const test::Run early = run_tubes(args, dir.path());
    EXPECT_EQ(early.exit_code, 1);
    EXPECT_NE(early.err.find("frames 1 to 4 written"), std::string::npos) << early.err;
    const test::Reference reference = test::reference_run(4);
    for (const int frame : {1, 2, 4})
        EXPECT_TRUE(test::decode_png(dir / "seq" / ("f00" + std::to_string(frame) + ".png")).pixels ==
                    reference.frames[frame - 1])
            << frame;
    EXPECT_FALSE(fs::exists(dir / "seq/f005.png"));
    EXPECT_EQ(harness::read_text(dir / "seq/f009.png"), "earlier");
}

// The program's messages go to standard error as it runs: an output stream
// that is standard error's file, pipe or device, reached any way, would have
// them among its bytes. Refused before anything is written, with the message
// alone in the file. --stats's text line may share a log with them, a file
// that is replaced by its name gets none of them, and the null device keeps
// nothing to spoil.
TEST(RecordErrors, AStreamThatIsStandardErrorIsRefused) {
    ScratchDir dir;
    fs::create_symlink("/proc/self/fd/1", dir / "stdout.csv");
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(mknod((dir / "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
        ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    struct Case {
        std::string redirections;
        std::vector<std::string> options; // after record --frames 3 --format png
        const char* message;              // "" when it is written
        bool needs_root = false;
    };
    const Case cases[] = {
        {"> out.bin 2>&1", {"--output", "-"}, "--output - and standard error lead to the same file"},
        {"> out.bin 2>>out.bin", {"--output", "-"}, "--output - and standard error lead to the same file"},
        {"8> out.bin 2>&8", {"--output", "/proc/self/fd/8"}, "--output '/proc/self/fd/8' and standard error"},
        {"> out.bin 2>&1", {"--output", "a.png", "--trace", "-"}, "--trace - and standard error lead to the same"},
        {"> out.bin 2>&1", {"--output", "a.png", "--events", "stdout.csv"}, "--events 'stdout.csv' and standard"},
        {"2> zero", {"--output", "zero"}, "--output 'zero' and standard error lead to the same device", true},
        {"> out.bin 2> err.txt", {"--output", "-"}, ""},
        {"> out.bin 2>&1", {"--output", "a.png", "--stats"}, ""},
        {"2> a.png", {"--output", "a.png"}, ""},
        {"> null 2>&1", {"--output", "-"}, "", true},
    };
    for (const Case& c : cases) {
        if (c.needs_root && !root)
            continue;
        SCOPED_TRACE(c.redirections + " " + ::testing::PrintToString(c.options));
        std::vector<std::string> args = {"record", "--frames", "3", "--format", "png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::Run run = run_redirected(c.redirections, args, dir.path());
        const bool into_file = c.redirections.find("out.bin 2>") != std::string::npos;
        const std::vector<uint8_t> out = fs::exists(dir / "out.bin") ? test::read_file(dir / "out.bin")
                                                                     : std::vector<uint8_t>{};
        if (*c.message && c.redirections == "2> zero") {
            EXPECT_EQ(run.exit_code, 2); // its message went to the device
            EXPECT_FALSE(fs::exists(dir / "a.png"));
        } else if (*c.message) {
            EXPECT_EQ(run.exit_code, 2);
            const std::string err = into_file ? std::string(out.begin(), out.end()) : run.err;
            EXPECT_EQ(err.rfind("tubes: ", 0), 0u) << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_NE(err.find("the program's messages would go into it"), std::string::npos) << err;
            EXPECT_EQ(lines(err), 1u) << err;
            EXPECT_FALSE(fs::exists(dir / "a.png"));
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
        }
        if (c.redirections == "> out.bin 2> err.txt") {
            EXPECT_TRUE(test::decode_png(dir / "out.bin").pixels == test::reference_run(3).frames[2]);
        }
        if (c.options.back() == "--stats") {
            EXPECT_EQ(std::string(out.begin(), out.end()).rfind("{\"frame\":3,", 0), 0u);
        }
        if (c.redirections == "2> a.png") {
            EXPECT_TRUE(test::decode_png(dir / "a.png").pixels == test::reference_run(3).frames[2]);
        }
        for (const char* made : {"out.bin", "err.txt", "a.png"})
            fs::remove(dir / made);
    }
}

// A FIFO that nobody reads yet: after a second of waiting, one line says so;
// once a reader comes, the recording goes to it as it would have.
TEST(RecordInPlace, AFifoWithNoReaderSaysOnceThatItWaits) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    harness::Process::Options options;
    options.cwd = dir.path();
    options.stderr_file = dir / "err.txt";
    harness::Process tubes({TUBES_BINARY, "record", "--frames", "12", "--output", "pipe", "--format", "png"}, options);
    const std::string waiting = "tubes: pipe: waiting for a reader of this FIFO\n";
    ASSERT_TRUE(harness::eventually([&] { return harness::read_text(dir / "err.txt") == waiting; }, 10s))
        << harness::read_text(dir / "err.txt");
    std::this_thread::sleep_for(200ms); // still the one line
    std::ifstream in(dir / "pipe", std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(tubes.wait(20s), 0);
    EXPECT_EQ(harness::read_text(dir / "err.txt"), waiting);
    EXPECT_EQ(got.substr(1, 3), "PNG");
}

// --events foresees its size from its first frames: refused, naming the
// figures, where the disk cannot hold it (a small file system of the test's
// own), and said before a long run (here into a FIFO whose reader stops
// early, so that the gigabyte is never written).
TEST(RecordEvents, ALargeEventsFileSaysItsSizeAndIsRefusedWhereItCannotFit) {
    ScratchDir dir;
    fs::create_directory(dir / "small");
    if (geteuid() != 0 || mount("tubes-test", (dir / "small").c_str(), "tmpfs", 0, "size=20m") != 0) {
        GTEST_SKIP() << "a small file system of the test's own needs root and mount";
    }
    struct Unmount {
        fs::path path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{dir / "small"};
    for (const char* events : {"small/ev.csv", "small/ev.json"}) {
        SCOPED_TRACE(events);
        const test::Run run = run_tubes({"record", "--frames", "100", "--output", "small/a.png", "--events", events},
                                        dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(test::matches(run.err, std::string("tubes: ") + events +
                                               ": about [0-9]+ MB for 100 frames, more than the 2[01] MB "
                                               "its disk has room for\n"))
            << run.err;
        EXPECT_EQ(ScratchDir::names_in(dir / "small"), std::vector<std::string>{});
    }

    ASSERT_EQ(mkfifo((dir / "ev.csv").c_str(), 0644), 0);
    test::Run run;
    std::thread reader([&] {
        std::ifstream in(dir / "ev.csv", std::ios::binary);
        std::vector<char> some(20 << 20);
        in.read(some.data(), static_cast<std::streamsize>(some.size()));
    });
    run = run_tubes({"record", "--frames", "1200", "--output", "a.png", "--events", "ev.csv"}, dir.path());
    reader.join();
    EXPECT_TRUE(test::search(run.err, "^tubes: ev\\.csv: about [0-9.]+ GB for 1200 frames\n").has_value()) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ev.csv", "small"}));
}

// /dev holds the system's devices: nothing is made there, and a sequence of
// files is not written to descriptors.
TEST(RecordErrors, NothingIsMadeInDevAndASequenceIsNoStream) {
    ScratchDir dir;
    const std::string in_dev = "/dev/tubes-test-" + std::to_string(getpid()) + ".png";
    const test::Run run = run_tubes(record_args(3, in_dev), dir.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "tubes: " + in_dev + ": tubes makes no files in /dev\n");
    EXPECT_FALSE(fs::exists(in_dev));
    EXPECT_FALSE(fs::exists("/dev/.tubes-test-" + std::to_string(getpid()) + ".png.tmp-"));

    const test::Run sequence = run_redirected("> out.bin", record_args(3, "/proc/self/fd/%d", "png"), dir.path());
    EXPECT_EQ(sequence.exit_code, 2);
    EXPECT_NE(sequence.err.find("a PNG sequence cannot be streamed, and '/proc/self/fd/1' is not a file"),
              std::string::npos)
        << sequence.err;
    EXPECT_EQ(test::read_file(dir / "out.bin").size(), 0u);
}

// Every number on the command line is decimal, leading zeros and all.
TEST(RecordSize, ASizeWithLeadingZerosIsDecimal) {
    ScratchDir dir;
    const std::vector<std::string> args = {"record", "--frames", "2", "--size", "00000640x0480", "--output", "a.png"};
    const test::Run run = run_tubes(args, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const test::Png png = test::decode_png(dir / "a.png");
    EXPECT_EQ(png.width, 640);
    EXPECT_EQ(png.height, 480);
}

// The longest name a folder takes: the temporary name beside it is
// shortened, at a character's start, to fit.
TEST(RecordNames, AnOutputNameOf255BytesIsWritten) {
    std::string accented;
    while (accented.size() + 2 <= 255 - 5)
        accented += "\xc3\xa9"; // é
    for (const std::string& name :
         {std::string(251, 'n') + ".png", accented + "x.png", std::string(250, 'w') + ".webm"}) {
        SCOPED_TRACE(name.size());
        ASSERT_EQ(name.size(), 255u);
        ScratchDir dir;
        const test::Run run = run_tubes(record_args(12, name), dir.path());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{name});
    }
}

// Temporary files that an earlier run left beside the output are named in
// one line and kept: for a sequence, those of every frame's name. Those whose
// owner is a running process (locked, as a recording's own are, or open) are
// not leftovers.
TEST(RecordLeftovers, StaleTemporaryFilesAreNamedNotRemoved) {
    struct Case {
        const char* output;
        std::vector<std::string> stale;  // named
        std::vector<std::string> others; // not: another name's, or not a temporary file's
    };
    const Case cases[] = {
        {"out.png", {".out.png.tmp-Ab12Cd"}, {".other.png.tmp-Qq11Rr", ".out.png.tmp-Qr5", ".out.png.tmp-Ab1.Cd"}},
        {"%06d.png",
         {".000096.png.tmp-Ab12Cd", ".000000.png.tmp-Xy34Zw", ".1000000.png.tmp-Mn56Op"},
         {".96.png.tmp-Qq11Rr", ".000096.apng.tmp-Qq11Rr", ".00009x.png.tmp-Qq11Rr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ScratchDir dir;
        const std::string open_elsewhere = c.stale[0].substr(0, c.stale[0].size() - 6) + "Zz99Yy";
        const std::string locked = c.stale[0].substr(0, c.stale[0].size() - 6) + "Lk00Lk";
        for (const std::vector<std::string>& names : {c.stale, c.others, {open_elsewhere, locked}})
            for (const std::string& name : names)
                std::ofstream(dir / name) << "part";
        const int held = open((dir / open_elsewhere).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // Locked by a process still running, which has closed it since.
        const pid_t owner = fork();
        if (owner == 0) {
            const int fd = open((dir / locked).c_str(), O_RDONLY);
            flock(fd, LOCK_EX);
            pause();
            _exit(0);
        }
        ASSERT_TRUE(harness::eventually(
            [&] {
                const int fd = open((dir / locked).c_str(), O_RDONLY | O_CLOEXEC);
                const bool taken = flock(fd, LOCK_SH | LOCK_NB) != 0;
                close(fd);
                return taken;
            },
            10s));
        const test::Run run = run_tubes(record_args(3, c.output), dir.path());
        close(held);
        kill(owner, SIGKILL);
        waitpid(owner, nullptr, 0);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err.rfind(std::string("tubes: ") + c.output +
                                    ": left beside it by an earlier run that did not finish, and not removed: ",
                                0),
                  0u)
            << run.err;
        for (const std::string& name : c.stale)
            EXPECT_NE(run.err.find(name), std::string::npos) << name << " not named: " << run.err;
        for (const std::string& name : c.others)
            EXPECT_EQ(run.err.find(name), std::string::npos) << name << " named: " << run.err;
        EXPECT_EQ(run.err.find(open_elsewhere), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(locked), std::string::npos) << run.err;
        EXPECT_EQ(lines(run.err), 1u) << run.err;
        for (const std::string& name : c.stale)
            EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
}

// Recorders running at once in one folder, writing the same names, never
// take each other's live temporary files for leftovers.
TEST(RecordLeftovers, RecordersRunningAtOnceNameNoneOfEachOthersFiles) {
    ScratchDir dir;
    constexpr int ROUNDS = 6, AT_ONCE = 6;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<harness::Process>> recorders;
        for (int i = 0; i < AT_ONCE; ++i) {
            harness::Process::Options options;
            options.cwd = dir.path();
            options.stderr_file = dir / ("err" + std::to_string(i) + ".txt");
            const std::string output = i % 2 ? "f%03d.png" : "out.gif";
            recorders.push_back(std::make_unique<harness::Process>(
                std::vector<std::string>{TUBES_BINARY, "record", "--frames", "60", "--output", output}, options));
        }
        for (int i = 0; i < AT_ONCE; ++i) {
            EXPECT_EQ(recorders[i]->wait(60s), 0);
            const fs::path err = dir / ("err" + std::to_string(i) + ".txt");
            EXPECT_EQ(harness::read_text(err), "") << i;
            fs::remove(err);
        }
    }
}

// A temporary file goes through its folder's descriptor, so that it goes
// even when the folder was renamed while the recording ran: on a signal, and
// when the recording ends early. The run is held still meanwhile by its
// events, going to a FIFO that the test reads only once the folder has its
// new name: a frame's rows are far more than a pipe holds, so the recording
// cannot get past its first frame before then, however loaded the machine.
TEST(RecordLeftovers, AFolderRenamedDuringARecordingKeepsNoTemporaryFile) {
    for (const bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "the effect ends early");
        ScratchDir dir;
        ScratchDir pipes;
        fs::create_directory(dir / "before");
        const fs::path events = pipes / "events.csv";
        ASSERT_EQ(mkfifo(events.c_str(), 0600), 0) << std::strerror(errno);
        // Open for reading first, so that the recorder's open does not wait;
        // nothing is read until the rename.
        const int reader = open(events.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0) << std::strerror(errno);
        // A long recording; without the signal, Space at frame 20 ends it early.
        std::vector<std::string> args = {TUBES_BINARY, "record",          "--frames", "1000000",
                                         "--output",   "before/out.webm", "--trace",  "before/trace.json",
                                         "--events",   events.string()};
        if (!by_signal)
            args.insert(args.end(), {"--keys", "20:39"});
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.path().c_str()) != 0)
                _exit(127);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ASSERT_GT(child, 0);
        // Both temporary files exist once the run has begun.
        ASSERT_TRUE(harness::eventually([&] { return ScratchDir::names_in(dir / "before").size() >= 2; }, 120s));
        ASSERT_EQ(ScratchDir::names_in(dir / "before").size(), 2u);
        fs::rename(dir / "before", dir / "after");
        if (by_signal) {
            kill(child, SIGTERM);
        } else {
            // Let the run go on to its end.
            fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
            std::vector<char> chunk(1 << 16);
            while (read(reader, chunk.data(), chunk.size()) > 0) {
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(reader);
        if (by_signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"after"});
        EXPECT_EQ(ScratchDir::names_in(dir / "after"), std::vector<std::string>{});
    }
}

// libav's own lines are not the program's: stderr stays empty unless asked.
TEST(RecordMessages, LibavSpeaksOnlyWhenAskedAndAFailedAllocationSaysOutOfMemory) {
    ScratchDir dir;
    for (const char* name : {"a.gif", "a.webm", "a.mp4"}) {
        SCOPED_TRACE(name);
        const test::Run quiet = run_tubes(record_args(3, name), dir.path());
        EXPECT_EQ(quiet.exit_code, 0);
        EXPECT_EQ(quiet.err, "");
        std::vector<std::string> args = record_args(3, name);
        args.push_back("--verbose");
        const test::Run verbose = run_tubes(args, dir.path());
        EXPECT_EQ(verbose.exit_code, 0);
        if (std::string(name) != "a.gif") {
            EXPECT_NE(verbose.err.find("[lib"), std::string::npos) << verbose.err;
        }
    }
    // Address space for 400 MB, whatever the cores (each thread's stack and
    // heap take some): less than 8192x8192 needs, in libvpx's encoder and in
    // the program's own pictures. (libx264 prints a failed
    // allocation of its own threads itself, past libav's log.)
    // Under AddressSanitizer the program cannot start within that limit: its
    // shadow memory alone is terabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
    for (const char* name : {"big.webm", "big.apng"}) {
        if (sanitized) {
            break;
        }
        SCOPED_TRACE(name);
        const test::Run run = test::run_program("/bin/sh",
                                                {"-c", "ulimit -v 400000; exec \"$@\"", "sh", TUBES_BINARY, "record",
                                                 "--frames", "3", "--size", "8192x8192", "--output", name},
                                                dir.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
        EXPECT_EQ(lines(run.err), 1u) << run.err;
        EXPECT_FALSE(fs::exists(dir / name));
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.gif", "a.mp4", "a.webm"}));
}

} // namespace
