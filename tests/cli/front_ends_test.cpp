// How the program ends in each front end when something outside it ends it:
// a signal (every one that ends a process and that anyone sends on purpose), a
// window destroyed by another client, a display that does not answer.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/harness.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace std::chrono_literals;
using harness::eventually;
using harness::Process;

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};

std::string signal_name(const ::testing::TestParamInfo<int>& info) { return sigabbrev_np(info.param); }

// A sanitized build reports the system libraries' own leaks (D-Bus, which SDL
// opens) unless told they are not ours.
void suppress_system_leaks(Process::Options& options) {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    options.set_env["LSAN_OPTIONS"] = std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") +
                                      "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0";
}

// The lines the program itself wrote on stderr, without a sanitizer's report
// of the suppressions it used.
std::vector<std::string> own_lines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("tubes: ", 0) == 0 || line.find("X Error") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// SIGQUIT's default action dumps core: none in the scratch directories here.
void no_core_dumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

class RecordSignal : public ::testing::TestWithParam<int> {};

TEST_P(RecordSignal, RemovesTheTemporaryFileAndDiesOfTheSignal) {
    no_core_dumps();
    test::ScratchDir dir;
    Process::Options options;
    options.cwd = dir.path();
    Process tubes({TUBES_BINARY, "record", "--frames", "1000000", "--output", "long.webm"}, options);
    // Under way once the temporary file has the first frames in it.
    const auto writing = [&] {
        const auto names = dir.names();
        return names.size() == 1 && names[0].rfind(".long.webm.tmp-", 0) == 0 &&
               std::filesystem::file_size(dir / names[0]) > 0;
    };
    ASSERT_TRUE(eventually(writing, 20s));
    tubes.signal(GetParam());
    const auto status = tubes.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_EQ(*status, 128 + GetParam());
    EXPECT_TRUE(dir.names().empty()) << dir.names().front();
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordSignal, ::testing::ValuesIn(ENDING_SIGNALS), signal_name);

// The window on a virtual X server of the suite's own.
class WindowEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display_ = std::make_unique<harness::VirtualDisplay>(800, 600); }
    static void TearDownTestSuite() { display_.reset(); }

    // Starts `tubes` with args and waits for a window whose name starts "tubes".
    void start(const std::filesystem::path& cwd, const std::vector<std::string>& args = {},
               const std::map<std::string, std::string>& env = {}) {
        Process::Options options;
        options.cwd = cwd;
        options.set_env = env;
        options.set_env["DISPLAY"] = display_->name();
        suppress_system_leaks(options);
        options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        options.stderr_file = scratch_ / "stderr.txt";
        std::vector<std::string> argv{TUBES_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        tubes_ = std::make_unique<Process>(argv, options);
        ASSERT_TRUE(eventually([&] { return find_window(); }, 20s)) << "no window; stderr: " << stderr_text();
    }

    bool find_window() {
        const auto found = xdotool({"search", "--onlyvisible", "--name", "^tubes( inspect)?$"});
        std::istringstream ids(found.out);
        return found.status == 0 && static_cast<bool>(ids >> window_);
    }

    harness::Result xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return harness::run(args, 10s, {{"DISPLAY", display_->name()}});
    }

    std::string stderr_text() const { return harness::read_text(scratch_ / "stderr.txt"); }

    static inline std::unique_ptr<harness::VirtualDisplay> display_;
    test::ScratchDir scratch_;
    std::unique_ptr<Process> tubes_;
    unsigned long window_ = 0;
};

class WindowSignal : public WindowEnd, public ::testing::WithParamInterface<int> {};

TEST_P(WindowSignal, DiesOfTheSignal) {
    no_core_dumps();
    start(scratch_.path());
    tubes_->signal(GetParam());
    const auto status = tubes_->wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running after the signal";
    EXPECT_EQ(*status, 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSignal, ::testing::ValuesIn(ENDING_SIGNALS), signal_name);

// `xdotool windowclose` destroys the window outright; the effect still leaves
// through its own exit, as it does when the window is closed. In the window, in
// the window drawn through OpenGL (whose visual makes SDL replace the X window
// it first made), and in the inspector.
TEST_F(WindowEnd, AWindowDestroyedByAnotherClientEndsLikeAClose) {
    struct Case {
        std::vector<std::string> args;
        const char* renderer;
    };
    const Case cases[] = {{{}, nullptr}, {{}, "opengl"}, {{"inspect"}, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("window ") + (c.renderer ? c.renderer : "") : c.args[0]);
        // Through OpenGL, Mesa's driver leaves allocations that a sanitized
        // run cannot even name once it is unloaded: leaks go unchecked there,
        // as in the window's and the inspector's own tests.
        std::map<std::string, std::string> env;
        if (c.renderer != nullptr) {
            env["SDL_RENDER_DRIVER"] = c.renderer;
        }
        if (c.renderer != nullptr || !c.args.empty()) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
        }
        start(scratch_.path(), c.args, env);
        ASSERT_EQ(xdotool({"windowclose", std::to_string(window_)}).status, 0);
        const auto status = tubes_->wait(20s);
        ASSERT_TRUE(status.has_value()) << "still running after its window was destroyed";
        EXPECT_EQ(*status, 0) << stderr_text();
        EXPECT_TRUE(own_lines(stderr_text()).empty()) << stderr_text();
    }
}

// F12 where the picture cannot go names the directory, not ".".
TEST_F(WindowEnd, AScreenshotThatCannotBeSavedSaysWhere) {
    const std::filesystem::path gone = scratch_ / "gone";
    std::filesystem::create_directory(gone);
    start(gone);
    std::filesystem::remove(gone);
    ASSERT_EQ(xdotool({"windowfocus", std::to_string(window_)}).status, 0);
    ASSERT_EQ(xdotool({"key", "F12"}).status, 0);
    EXPECT_TRUE(eventually([&] { return stderr_text().find("could not save") != std::string::npos; }, 10s));
    EXPECT_NE(stderr_text().find("the current directory, which has been removed"), std::string::npos) << stderr_text();
    ASSERT_EQ(xdotool({"key", "space"}).status, 0);
    EXPECT_EQ(tubes_->wait(10s), 0);
}

// A DISPLAY no server answers: never an invisible window. With no terminal
// either, exit 1 naming the display.
TEST(DeadDisplay, IsNotAWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        // One wording for each front end: why, and what to use instead.
        {{},
         "no window could be opened (X display ':65000' does not answer) and there is no terminal to draw it "
         "in; use '" TUBES_BINARY " record --frames N --output FILE'"},
        {{"--display", "window"},
         "no window could be opened (X display ':65000' does not answer); use '" TUBES_BINARY
         " record --frames N --output FILE' to record it, or --display terminal"},
        {{"inspect"},
         "no window could be opened for the inspector (X display ':65000' does not answer); use '" TUBES_BINARY
         " record --inspect --frames N --output FILE' to record its panels, or inspect.html"},
    };
    for (const Case& c : cases) {
        test::ScratchDir dir;
        Process::Options options;
        options.cwd = dir.path();
        options.set_env["DISPLAY"] = ":65000";
        suppress_system_leaks(options);
        options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
        options.stderr_file = dir / "stderr.txt";
        std::vector<std::string> argv{TUBES_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Process tubes(argv, options);
        const auto status = tubes.wait(10s);
        ASSERT_TRUE(status.has_value()) << "still running on a display that does not answer";
        EXPECT_EQ(*status, 1); // the inspector has no fallback, and says so as the window does
        const std::string err = harness::read_text(dir / "stderr.txt");
        const std::vector<std::string> lines = own_lines(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << err;
    }
}

// Tries the window and the inspector on a display of its own, and the one line
// each gives on stderr.
struct ViewRun {
    std::optional<int> status;
    std::vector<std::string> lines;
    std::string err;
};

class OwnDisplay : public ::testing::Test {
protected:
    std::unique_ptr<Process> start(const harness::VirtualDisplay& display, const std::vector<std::string>& args) {
        Process::Options options;
        options.cwd = scratch_.path();
        options.set_env["DISPLAY"] = display.name();
        suppress_system_leaks(options);
        options.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER"};
        options.stderr_file = scratch_ / "stderr.txt";
        std::vector<std::string> argv{TUBES_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Process>(argv, options);
    }
    ViewRun finish(Process& tubes) {
        ViewRun run;
        run.status = tubes.wait(20s);
        run.err = harness::read_text(scratch_ / "stderr.txt");
        run.lines = own_lines(run.err);
        return run;
    }
    test::ScratchDir scratch_;
};

// An X server that ends mid-run: one line of ours, not Xlib's, and exit 1.
TEST_F(OwnDisplay, ALostXConnectionEndsWithOneLineAndExitOne) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--display", "window"}, std::vector<std::string>{"inspect"}}) {
        SCOPED_TRACE(args[0]);
        auto display = std::make_unique<harness::VirtualDisplay>(800, 600);
        const std::string name = display->name();
        auto tubes = start(*display, args);
        ASSERT_TRUE(eventually(
            [&] {
                return harness::run({"xdotool", "search", "--onlyvisible", "--name", "^tubes"}, 10s,
                                    {{"DISPLAY", name}})
                           .status == 0;
            },
            20s));
        display.reset(); // the server ends
        const ViewRun run = finish(*tubes);
        ASSERT_TRUE(run.status.has_value()) << "still running without its display";
        EXPECT_EQ(*run.status, 1) << run.err;
        ASSERT_EQ(run.lines.size(), 1u) << run.err;
        EXPECT_NE(run.lines[0].find("the connection to X display '" + name + "' was lost"), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("X connection to"), std::string::npos) << run.err; // Xlib's own words
    }
}

// A display of a depth the window cannot draw on says which depths it can.
TEST_F(OwnDisplay, AnUnsupportedDepthSaysWhichDepthsWork) {
    const harness::VirtualDisplay display(800, 600, {"-screen", "0", "800x600x8"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--display", "window"}, std::vector<std::string>{"inspect"}}) {
        SCOPED_TRACE(args[0]);
        auto tubes = start(display, args);
        const ViewRun run = finish(*tubes);
        ASSERT_TRUE(run.status.has_value());
        EXPECT_EQ(*run.status, 1) << run.err;
        ASSERT_EQ(run.lines.size(), 1u) << run.err;
        EXPECT_NE(run.lines[0].find("is 8 bits deep"), std::string::npos) << run.err;
        EXPECT_NE(run.lines[0].find("15, 16 or 24 bits"), std::string::npos) << run.err;
    }
}

} // namespace
