// The terminal front end in tmux: the built `tubes` in a pane of its own, looked
// at through capture-pane, its terminal modes compared before and after.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "support/harness.hpp"
#include "support/patterns.hpp"
#include "support/scratch_dir.hpp"

namespace {

using namespace std::chrono_literals;
using harness::eventually;

// A tmux server on a socket of its own, with one session "t".
class Tmux {
public:
    // The pid separates test processes running at once and the counter separates objects within
    // one process, so process 4242 names its first socket "tubes-test-4242-1".
    Tmux() : socket_("tubes-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
    ~Tmux() { tmux({"kill-server"}); }

    harness::Result tmux(std::vector<std::string> args) {
        // The socket name keeps these sessions apart from the user's own tmux server, and the
        // /dev/null configuration keeps personal settings from changing key handling or the
        // screen.
        args.insert(args.begin(), {"tmux", "-u", "-L", socket_, "-f", "/dev/null"});
        return harness::run(args, 10s, {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm-256color"}});
    }
    harness::Result start(const std::string& command, int columns, int rows) {
        // The session is detached, so no client's terminal sets its size and -x and -y decide it.
        return tmux(
            {"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", std::to_string(rows), command});
    }
    std::string capture(bool escapes) {
        std::vector<std::string> args{"capture-pane", "-p", "-t", "t"};
        if (escapes) {
            args.push_back("-e");
        }
        return tmux(args).out;
    }
    std::string query(const std::string& format) {
        std::string out = tmux({"display-message", "-p", "-t", "t", format}).out;
        // tmux ends its answer with a newline; without it, callers can compare against plain text
        // such as "1 0".
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }
    // Words are key names such as Space or C-z, unless the first is "-l", which makes tmux type
    // the rest literally.
    void keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys", "-t", "t"};
        args.insert(args.end(), keys.begin(), keys.end());
        tmux(args);
    }

private:
    static inline int count_ = 0;
    std::string socket_;
};

// Each picture row as tmux holds it: the column of its first half block and how
// many there are.
struct Row {
    // A byte offset in the line, which equals the column as long as one-byte characters such as
    // spaces come before the picture.
    size_t first = 0;
    int blocks = 0;
};
// Lines without a half block are left out, so the result's size is the number of picture rows and
// blank margins above or below do not count.
std::vector<Row> picture_rows(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream lines(text);
    std::string line;
    const std::string block = "\u2580";
    while (std::getline(lines, line)) {
        const size_t first = line.find(block);
        if (first == std::string::npos) {
            continue;
        }
        Row row{first, 0};
        // The block is three bytes in UTF-8, so the search steps by its size: a full row of 107
        // blocks spans 321 bytes.
        for (size_t at = first; (at = line.find(block, at)) != std::string::npos; at += block.size()) {
            ++row.blocks;
        }
        rows.push_back(row);
    }
    return rows;
}

// The pane's shell and the test talk through files in the scratch directory: "before" and "after"
// hold the terminal modes, "pid" and "status" the program's pid and exit status. "after" is
// written last, so its content marks the end of the run.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // launch puts both paths inside nested single and double quotes, where these characters
        // would end the quoting or be expanded.
        const std::string paths = scratch_.path().string() + TUBES_BINARY;
        ASSERT_EQ(paths.find_first_of("'\"\\$`"), std::string::npos)
            << "paths the pane's shell cannot take as they are";
    }

    // Runs tubes in the pane between two `stty -a`, noting its pid and status;
    // `environment` is shell commands run first (a terminal with 24-bit colour
    // unless they say otherwise).
    void start(const std::string& tubes_args, int columns = 120, int rows = 40,
               const std::string& environment = "export COLORTERM=truecolor") {
        // A fatal assertion returns just from the function it is in, so each caller has to check
        // for one and stop as well.
        ASSERT_NO_FATAL_FAILURE(launch(tubes_args, columns, rows, environment));
        // Waits for a block in each row of the pane, so it suits sizes where the picture fills the
        // height: 120 x 40 does, but 80 x 50 has 30 picture rows and would time out.
        ASSERT_TRUE(
            eventually([&] { return picture_rows(tmux_.capture(false)).size() == static_cast<size_t>(rows); }, 20s))
            << "no picture in the pane:\n"
            << tmux_.capture(false);
    }
    void launch(const std::string& tubes_args, int columns, int rows, const std::string& environment) {
        const std::string dir = scratch_.path().string();
        // The inner sh writes its own pid and then becomes tubes through exec, so "pid" is that of
        // tubes itself. Single quotes keep the outer shell from expanding $$ first. The outer
        // shell outlives tubes to record its status and the modes, and the sleep keeps the pane
        // open for later captures and queries.
        const std::string command = "unset DISPLAY WAYLAND_DISPLAY; " + environment + "; stty -a > '" + dir +
                                    "/before'; sh -c 'echo $$ > \"" + dir + "/pid\"; exec \"" + TUBES_BINARY + "\" " +
                                    tubes_args + "'; echo $? > '" + dir + "/status'; stty -a > '" + dir +
                                    "/after'; sleep 60";
        const harness::Result started = tmux_.start(command, columns, rows);
        ASSERT_EQ(started.status, 0) << "tmux could not start its session: " << started.describe();
    }
    // Needs start to have succeeded: the pid is written before tubes runs, so it is there once a
    // picture shows. stoi throws on an empty text.
    pid_t pid() { return std::stoi(harness::read_text(scratch_ / "pid")); }
    // Empty when the run has not ended within the limit. Compared directly with 0, an empty result
    // is unequal, so a timeout fails that check too.
    std::optional<int> status(harness::Seconds limit) {
        std::optional<int> status;
        eventually(
            [&] {
                // The redirection creates the file before stty fills it, so the test is for
                // content; by then the status has been written.
                if (harness::read_text(scratch_ / "after").empty()) {
                    return false;
                }
                status = std::stoi(harness::read_text(scratch_ / "status"));
                return true;
            },
            limit);
        return status;
    }
    // Call it after status has returned a value, when "after" exists. stty does not report the
    // alternate screen or the cursor, so tmux is asked for those. It does print the window size,
    // so a resize during the run would make the texts differ.
    void expect_terminal_restored() {
        EXPECT_EQ(harness::read_text(scratch_ / "after"), harness::read_text(scratch_ / "before"));
        EXPECT_EQ(tmux_.query("#{alternate_on}"), "0") << "still on the alternate screen";
        EXPECT_EQ(tmux_.query("#{cursor_flag}"), "1") << "cursor still hidden";
    }

    // Declared before tmux_ and so destroyed after it: the server is killed before the directory
    // its shell writes to is removed.
    test::ScratchDir scratch_;
    Tmux tmux_;
};

TEST_F(TerminalTest, DrawsTruecolourHalfBlocksAt4By3AndSpaceEndsWithExitZero) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    // 120 x 40 cells: 107 x 40 of picture, centred.
    for (const Row& row : picture_rows(tmux_.capture(false))) {
        // 40 rows are 80 half blocks, and 80 * 4 / 3 rounds to 107 columns. The 13 left over put 6
        // on the left and 7 on the right.
        EXPECT_EQ(row.first, 6u);
        EXPECT_EQ(row.blocks, 107);
    }
    EXPECT_EQ(tmux_.query("#{alternate_on} #{cursor_flag}"), "1 0");

    // The cells carry 24-bit colours, and the effect's are all greys.
    const std::string cells = tmux_.capture(true);
    std::set<int> greys;
    int others = 0;
    // Matches foreground (38) and background (48) colours, also when other attributes come first
    // in the same sequence.
    for (const auto& colour : test::search_all(cells, "\x1b\\[(?:[0-9;]*;)?[34]8;2;([0-9]+);([0-9]+);([0-9]+)")) {
        const int r = std::stoi(colour[1]), g = std::stoi(colour[2]), b = std::stoi(colour[3]);
        if (r == g && g == b) {
            greys.insert(r);
        } else {
            ++others;
        }
    }
    EXPECT_GE(greys.size(), 5u) << cells.substr(0, 2000);
    EXPECT_EQ(others, 0);

    // Other keys are read and ignored.
    tmux_.keys({"x", "Escape", "Enter", "Up", "q"});
    // Has to wait out the whole 700 ms to pass, which gives the keys time to take effect.
    EXPECT_FALSE(status(700ms).has_value()) << "a key other than Space ended it";
    tmux_.keys({"Space"});
    const auto code = status(10s);
    ASSERT_TRUE(code.has_value()) << "still running after Space";
    EXPECT_EQ(*code, 0);
    expect_terminal_restored();
}

TEST_F(TerminalTest, ARefitFollowsTheTerminalsNewSize) {
    ASSERT_NO_FATAL_FAILURE(start("--display terminal"));
    tmux_.tmux({"resize-window", "-t", "t", "-x", "80", "-y", "24"});
    EXPECT_TRUE(eventually(
        [&] {
            // Polled, since the redraw comes some time after the resize. 24 rows are 48 half
            // blocks, so 64 columns, with (80 - 64) / 2 = 8 before them. The size is compared
            // first, which keeps front() off an empty list.
            const auto rows = picture_rows(tmux_.capture(false));
            return rows.size() == 24 && rows.front().first == 8 && rows.front().blocks == 64;
        },
        10s))
        << tmux_.capture(false);
    tmux_.keys({"Space"});
    EXPECT_EQ(status(10s), 0);
}

TEST_F(TerminalTest, CtrlZHandsTheTerminalBackAndFgTakesItAgain) {
    // An interactive shell for job control; it saves and restores modes itself,
    // so each step is checked from inside it.
    const std::string dir = scratch_.path().string();
    const harness::Result started = tmux_.start("unset DISPLAY WAYLAND_DISPLAY; exec bash --norc --noprofile -i", 100,
                                                30);
    ASSERT_EQ(started.status, 0) << "tmux could not start its session: " << started.describe();
    tmux_.keys({"-l", "stty -a > '" + dir + "/before'; '" + TUBES_BINARY + "' --display terminal"});
    tmux_.keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return picture_rows(tmux_.capture(false)).size() == 30; }, 20s));
    tmux_.keys({"C-z"});
    // The next keys must reach bash and not tubes, so the normal screen has to be back before they
    // are typed.
    ASSERT_TRUE(eventually([&] { return tmux_.query("#{alternate_on} #{cursor_flag}") == "0 1"; }, 10s));
    // The modes are recorded while the job is stopped, and fg resumes it once stty is done.
    tmux_.keys({"-l", "stty -a > '" + dir + "/after'; fg"});
    tmux_.keys({"Enter"});
    ASSERT_TRUE(eventually([&] { return tmux_.query("#{alternate_on} #{cursor_flag}") == "1 0"; }, 10s));
    EXPECT_EQ(harness::read_text(scratch_ / "after"), harness::read_text(scratch_ / "before"));
    EXPECT_TRUE(eventually([&] { return picture_rows(tmux_.capture(false)).size() == 30; }, 10s)) << "not drawn again";
    tmux_.keys({"Space"});
    ASSERT_TRUE(eventually([&] { return tmux_.query("#{alternate_on}") == "0"; }, 10s));
    // fg's status is the job's (a list stopped halfway is not taken up again).
    tmux_.keys({"-l", "echo $? > '" + dir + "/status'"});
    tmux_.keys({"Enter"});
    EXPECT_TRUE(eventually([&] { return harness::read_text(scratch_ / "status") == "0\n"; }, 10s));
}

class TerminalSignal : public TerminalTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalSignal, RestoresTheTerminalAndDiesOfTheSignal) {
    ASSERT_NO_FATAL_FAILURE(start("--display terminal"));
    ASSERT_EQ(kill(pid(), GetParam()), 0);
    const auto code = status(10s);
    ASSERT_TRUE(code.has_value()) << "still running after the signal";
    // A shell reports death by signal n as 128 + n: 130 for SIGINT (2), 143 for SIGTERM (15).
    EXPECT_EQ(*code, 128 + GetParam());
    expect_terminal_restored();
}

// The last argument names each case by its signal's abbreviation, such as INT or TERM, in place of
// an index.
INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Without COLORTERM saying 24-bit, the cells come from the 256-colour palette.
TEST_F(TerminalTest, WithoutTruecolourDrawsInThePalettesGreys) {
    ASSERT_NO_FATAL_FAILURE(start("--display terminal", 120, 40, "unset COLORTERM"));
    // Once the figure is up: the first frames are the mode set's blank page.
    std::string cells;
    std::set<int> indices;
    EXPECT_TRUE(eventually(
        [&] {
            cells = tmux_.capture(true);
            // Cleared on each poll, so the five indices must come from a single capture.
            indices.clear();
            for (const auto& indexed : test::search_all(cells, "\x1b\\[(?:[0-9;]*;)?[34]8;5;([0-9]+)"))
                indices.insert(std::stoi(indexed[1]));
            return indices.size() >= 5;
        },
        10s))
        << cells.substr(0, 2000);
    // One step up in red, green and blue at once adds 36 + 6 + 1 = 43 to a cube index, hence the
    // remainder test: 59 is 16 + 43.
    for (int index : indices) {
        // The ramp, or the cube's own greys (equal levels: 16, 59, ..., 231).
        EXPECT_TRUE(index >= 232 || (index >= 16 && (index - 16) % 43 == 0)) << index << " is not a grey";
    }
    EXPECT_EQ(cells.find(";2;"), std::string::npos) << "24-bit colour";
    tmux_.keys({"Space"});
    EXPECT_EQ(status(10s), 0);
}

TEST_F(TerminalTest, ATerminalWithoutColourGetsAMessage) {
    // launch and not start, which would wait for a picture that this run does not draw.
    ASSERT_NO_FATAL_FAILURE(launch("", 120, 40, "export TERM=dumb"));
    const auto code = status(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(tmux_.capture(false).find("(TERM=dumb) shows no colour"), std::string::npos) << tmux_.capture(false);
}

TEST_F(TerminalTest, ADisplayThatDoesNotAnswerFallsBackToTheTerminalSayingSo) {
    // No X server has this display: its socket would be /tmp/.X11-unix/X<number>.
    // SDL_Init opens D-Bus's shared connection where libdbus is installed.
    ASSERT_NO_FATAL_FAILURE(
        start("2> \"" + scratch_.path().string() + "/stderr\"", 120, 40,
              "export COLORTERM=truecolor DISPLAY=:65000 LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS
              ":print_suppressions=0"));
    // The redirection was passed as part of the arguments, so the inner sh applies it to tubes and
    // the messages land in this file while the picture stays in the pane.
    EXPECT_NE(harness::read_text(scratch_ / "stderr").find("X display ':65000' does not answer"), std::string::npos);
    EXPECT_NE(harness::read_text(scratch_ / "stderr").find("showing the effect in this terminal"), std::string::npos);
    tmux_.keys({"Space"});
    EXPECT_EQ(status(10s), 0);
}

TEST(NoDisplayNoTerminal, ExitsOneAndPointsToTheRecorder) {
    test::ScratchDir scratch;
    harness::Process::Options options;
    options.cwd = scratch.path();
    // Without either display variable and with stderr going to a file, tubes is left to exit with
    // advice.
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.stderr_file = scratch / "stderr.txt";
    harness::Process tubes({TUBES_BINARY}, options);
    const auto code = tubes.wait(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    EXPECT_NE(harness::read_text(scratch / "stderr.txt").find("tubes record"), std::string::npos);
}

} // namespace
