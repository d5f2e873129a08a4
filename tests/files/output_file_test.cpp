// Output files: what replacing a file keeps (its permissions, the symbolic
// links that lead to it) and what it never leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "files/output_file.hpp"
#include "support/scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses EXPECT_EQ because gtest's ASSERT macros need a function returning void; if stat fails, the
// zeroed info makes the result 0.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permission, set-id and sticky bits: a regular file's
    // 0100640 becomes 0640.
    return info.st_mode & 07777;
}

// Runs one whole replacement. Without commit() the destructor would discard the text, which
// NothingIsLeftWhenNotCommitted relies on.
void write_through(const std::string& path, const std::string& text) {
    files::PendingFile file(path);
    file.write(text.data(), text.size());
    file.commit();
}

TEST(PendingFile, ReplacingAFileKeepsItsPermissions) {
    for (const mode_t mode : {0600, 0640, 0644, 0755, 0444}) {
        SCOPED_TRACE(mode);
        test::ScratchDir dir;
        const fs::path path = dir / "out.png";
        // The temporary stream closes at the end of this statement, so "old" is on disk before the
        // mode changes. With 0444 set first, an ordinary user could not open the file for writing.
        std::ofstream(path) << "old";
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        write_through(path.string(), "new");
        EXPECT_EQ(text_of(path), "new");
        EXPECT_EQ(mode_of(path), mode);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"out.png"}));
    }
    // A new file: 0666 less the umask, as the ordinary way of making one gives.
    test::ScratchDir dir;
    // umask is process-wide and returns the previous mask, which is put back before the check.
    // 0666 less 027 leaves 0640.
    const mode_t mask = umask(027);
    write_through((dir / "new.png").string(), "new");
    umask(mask);
    EXPECT_EQ(mode_of(dir / "new.png"), 0640);
}

TEST(PendingFile, ASymbolicLinkIsKeptAndTheFileItPointsToReplaced) {
    struct Case {
        const char* name;
        std::string link_target; // relative to the scratch directory's "links" folder
        std::string file;        // where the new contents land, from the scratch directory
    };
    // A relative target resolves from the folder holding the link, so "../files/a.png" in links
    // leads to files/a.png.
    const Case cases[] = {
        {"relative", "../files/a.png", "files/a.png"},
        {"to a link", "second.png", "files/a.png"}, // links/second.png -> ../files/a.png
        {"dangling", "../files/new.png", "files/new.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        fs::create_directories(dir / "links");
        fs::create_directories(dir / "files");
        std::ofstream(dir / "files/a.png") << "old";
        ASSERT_EQ(chmod((dir / "files/a.png").c_str(), 0640), 0);
        // Made in every case, even where out.png does not lead through it, so the listing of links
        // expected below is the same for all three.
        fs::create_symlink("../files/a.png", dir / "links/second.png");
        fs::create_symlink(c.link_target, dir / "links/out.png");

        write_through((dir / "links/out.png").string(), "new");
        EXPECT_TRUE(fs::is_symlink(dir / "links/out.png"));
        // read_symlink gives the stored text unresolved, so a link rewritten to an absolute path
        // would fail here.
        EXPECT_EQ(fs::read_symlink(dir / "links/out.png"), c.link_target);
        EXPECT_EQ(text_of(dir / c.file), "new");
        // The dangling case creates its file, so there is no earlier mode to keep.
        if (c.file == "files/a.png") {
            EXPECT_EQ(mode_of(dir / c.file), 0640u);
        }
        EXPECT_EQ(test::ScratchDir::names_in(dir / "links"), (std::vector<std::string>{"out.png", "second.png"}));
    }

    test::ScratchDir dir;
    fs::create_symlink("loop.png", dir / "loop.png");
    try {
        // The constructor itself must throw, before any write or commit.
        files::PendingFile file((dir / "loop.png").string());
        ADD_FAILURE() << "a link to itself was taken";
    } catch (const files::IoError& error) {
        EXPECT_EQ(error.path, (dir / "loop.png").string());
        EXPECT_NE(error.reason.find("symbolic links"), std::string::npos) << error.reason;
    }
}

TEST(PendingFile, NothingIsLeftWhenNotCommitted) {
    test::ScratchDir dir;
    std::ofstream(dir / "keep.png") << "old";
    {
        // The inner block ends the object's life uncommitted, so its destructor has run before the
        // checks that follow.
        files::PendingFile file((dir / "keep.png").string());
        file.write("new", 3);
        EXPECT_EQ(dir.names().size(), 2u); // the destination and the hidden temporary file
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"keep.png"}));
    EXPECT_EQ(text_of(dir / "keep.png"), "old");
}

} // namespace
