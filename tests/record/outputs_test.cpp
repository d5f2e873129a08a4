// Where a recording goes, through the `tubes` binary: outputs that are not
// files (FIFOs, devices, the process's own descriptors) written in place and
// never replaced, closed standard descriptors, outputs that are one file, and
// temporary files that never outlive a run, whatever happens to their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/program.hpp"

namespace {

namespace fs = std::filesystem;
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

TEST(RecordErrors, TraceAndOutputThatAreOneFileAreUsageErrorsNamingBoth) {
    ScratchDir dir;
    std::ofstream(dir / "a.apng") << "x";
    fs::create_hard_link(dir / "a.apng", dir / "hard.json");
    struct Case {
        std::string output;
        std::string trace;
        const char* message; // "" when the two are apart
    };
    const Case cases[] = {
        {"-", "/dev/stdout", "--trace '/dev/stdout' and --output - both write descriptor 1"},
        {"/dev/stdout", "/proc/self/fd/1", "--trace '/proc/self/fd/1' and --output '/dev/stdout' "},
        {"a.apng", "hard.json", "--trace 'hard.json' and --output 'a.apng' are the same file"},
        {"b.png", "/dev/stdout", "--stats and --trace '/dev/stdout' both want standard output"},
        {"f%03d.png", "f002.png", "--trace 'f002.png' and --output 'f%03d.png': frame 2 of the sequence"},
        {"f%03d.png", "./f003.png", "frame 3 of the sequence"},
        {"f%d.png", "../" + dir.path().filename().string() + "/f1.png", "frame 1 of the sequence"},
        {"f%03d.png", "f2.png", ""},   // the sequence writes f002.png
        {"f%03d.png", "f004.png", ""}, // after the last frame
        {"f%d.png", "g2.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " " + c.trace);
        std::vector<std::string> args = record_args(3, c.output, "png");
        args.insert(args.end(), {"--trace", c.trace});
        if (c.output == "b.png")
            args.push_back("--stats");
        const test::Run run = run_redirected("> out.bin", args, dir.path());
        if (*c.message) {
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(run.err.rfind("tubes: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(lines(run.err), 1u) << run.err;
        } else {
            EXPECT_EQ(run.exit_code, 0) << run.err;
            EXPECT_TRUE(fs::exists(dir / c.trace));
        }
        for (const char* frame : {"f001.png", "f002.png", "f003.png", "f1.png", "f2.png", "f3.png"})
            if (fs::exists(dir / frame) && *c.message)
                ADD_FAILURE() << frame << " written";
        for (const char* frame :
             {"f001.png", "f002.png", "f003.png", "f1.png", "f2.png", "f3.png", "f2.png", "f004.png", "g2.png"})
            fs::remove(dir / frame);
    }
    EXPECT_EQ(test::read_file(dir / "a.apng"), (std::vector<uint8_t>{'x'}));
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

// Temporary files of the output's pattern that an earlier run left are
// named in one line and kept: one of them may be another run's, still open.
TEST(RecordLeftovers, StaleTemporaryFilesAreNamedNotRemoved) {
    ScratchDir dir;
    const std::string stale = ".out.png.tmp-Ab12Cd";
    const std::string open_elsewhere = ".out.png.tmp-Zz99Yy";
    const std::string other_name = ".other.png.tmp-Qq11Rr";
    for (const std::string& name : {stale, open_elsewhere, other_name})
        std::ofstream(dir / name) << "part";
    const int held = open((dir / open_elsewhere).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const test::Run run = run_tubes(record_args(3, "out.png"), dir.path());
    close(held);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.rfind("tubes: out.png: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(stale), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(open_elsewhere), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(other_name), std::string::npos) << run.err;
    EXPECT_EQ(lines(run.err), 1u) << run.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{other_name, stale, open_elsewhere, "out.png"}));
}

// A temporary file goes through its folder's descriptor, so that it goes
// even when the folder was renamed while the recording ran: on a signal, and
// when the recording ends early.
TEST(RecordLeftovers, AFolderRenamedDuringARecordingKeepsNoTemporaryFile) {
    for (const bool by_signal : {true, false}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "the effect ends early");
        ScratchDir dir;
        fs::create_directory(dir / "before");
        // A long recording; without the signal, Space at frame 3000 ends it early.
        std::vector<std::string> args = {TUBES_BINARY, "record",          "--frames", "1000000",
                                         "--output",   "before/out.webm", "--trace",  "before/trace.json"};
        if (!by_signal)
            args.insert(args.end(), {"--keys", "3000:39"});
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
        // Both temporary files exist once the run has begun; no hurry after.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (ScratchDir::names_in(dir / "before").size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ScratchDir::names_in(dir / "before").size(), 2u);
        fs::rename(dir / "before", dir / "after");
        if (by_signal)
            kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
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
