// The window's screenshots: numbered, never over a file, errors naming the path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "files/png.hpp"
#include "support/frames.hpp"
#include "support/scratch_dir.hpp"
#include "window/window.hpp"

namespace {

namespace fs = std::filesystem;

using frames::random_frame;

// gtest builds the fixture anew for each test, so files saved by one test do not shift the
// numbering in another.
class Scratch : public ::testing::Test {
protected:
    test::ScratchDir dir_;
};

using Screenshot = Scratch;

TEST_F(Screenshot, TakesTheNextFreeNumberAndNeverReplacesAFile) {
    const auto frame = random_frame(3);
    {
        // Numbers 1 and 3 are taken, so the first save must fill the gap at 2 and the second must
        // step over 3 to 4. Each temporary stream closes at the end of its statement, so both
        // files are complete before the first save.
        std::ofstream(dir_ / "tubes-0001.png") << "someone's picture";
        std::ofstream(dir_ / "tubes-0003.png") << "another";
    }
    EXPECT_EQ(files::save_screenshot(dir_.path().string(), *frame), (dir_ / "tubes-0002.png").string());
    EXPECT_EQ(files::save_screenshot(dir_.path().string(), *frame), (dir_ / "tubes-0004.png").string());
    EXPECT_EQ(dir_.names(),
              (std::vector<std::string>{"tubes-0001.png", "tubes-0002.png", "tubes-0003.png", "tubes-0004.png"}));
    std::ifstream kept(dir_ / "tubes-0001.png");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "someone's picture");
    const std::vector<uint8_t> expected = files::encode_png(*frame);
    std::ifstream written(dir_ / "tubes-0002.png", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, expected);
}

TEST_F(Screenshot, AnUnwritableDirectoryIsAnErrorNamingThePathAndLeavesNothing) {
    const auto frame = random_frame(4);
    const fs::path missing = dir_ / "no-such-directory";
    try {
        files::save_screenshot(missing.string(), *frame);
        FAIL() << "saved into a missing directory";
    } catch (const files::IoError& error) {
        // A search rather than an equality, since the path may go on to name the file inside the
        // directory.
        EXPECT_NE(error.path.find(missing.string()), std::string::npos) << error.what();
        EXPECT_FALSE(error.reason.empty());
    }
    // Looks in the parent: a failed save must not have created the missing directory either.
    EXPECT_TRUE(dir_.names().empty());
}

} // namespace
