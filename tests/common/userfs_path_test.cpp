// Where an update may write a user file: the /usr/local rule, folders made one
// level at a time, staging files and their commit.
#include "common/userfs_path.h"

#include "support/bank_board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(UserfsPath, TheFolderRule)
{
    TestBoard board("", false);
    fs::create_directories(board.path("/usr/local/R382"));
    fs::create_directories(board.path("/etc"));
    // A sibling of the board's root, not a folder inside it, so the test removes it itself at the
    // end.
    const std::string outside = board.root() + "_outside";
    fs::create_directories(outside);
    // Four links, one per outcome: out of the tree, to another place inside /usr/local, to a
    // missing target, and to the board's own /etc.
    fs::create_directory_symlink(outside, board.path("/usr/local/R382/out"));
    fs::create_directory_symlink(board.path("/usr/local/R382"), board.path("/usr/local/alias"));
    fs::create_directory_symlink(outside + "/gone", board.path("/usr/local/R382/dangling"));
    fs::create_directory_symlink(board.path("/etc"), board.path("/usr/local/R382/etc"));
    struct Case {
        const char* target;
        UserfsPathStatus want;
        const char* resolved;
        const char* made;  // a folder that must exist afterwards ("" none)
    };
    // What counts is where the folder really is. The alias is accepted and reported as its target
    // R382/x, while R382/etc is refused although its spelling starts with /usr/local. /usr/localx
    // shares only the leading letters, not the folder. Paths with ".." and relative paths are
    // invalid.
    const Case cases[] = {
        {"/usr/local/R382/a/b/c.txt", UserfsPathStatus::kOk, "/usr/local/R382/a/b", "/usr/local/R382/a/b"},
        {"/usr/local/top.txt", UserfsPathStatus::kOk, "/usr/local", ""},
        {"/usr/local/alias/x/y.txt", UserfsPathStatus::kOk, "/usr/local/R382/x", "/usr/local/R382/x"},
        {"/usr/local/R382/out/made/y.txt", UserfsPathStatus::kOutOfScope, "", ""},
        {"/usr/local/R382/etc/passwd", UserfsPathStatus::kOutOfScope, "/etc", ""},
        {"/usr/local/R382/dangling/z.txt", UserfsPathStatus::kNoDirectory, "", ""},
        {"/usr/localx/a.txt", UserfsPathStatus::kOutOfScope, "/usr/localx", ""},
        {"/etc/passwd", UserfsPathStatus::kOutOfScope, "/etc", ""},
        {"/usr/local/R382/../../etc/x", UserfsPathStatus::kInvalid, "", ""},
        {"relative/x", UserfsPathStatus::kInvalid, "", ""},
    };
    for (const Case& c : cases) {
        char resolved[1100] = "unset";
        EXPECT_EQ(UserfsPath_PrepareDir(c.target, resolved, sizeof resolved), c.want) << c.target;
        // An empty string in the table means the resolved path is not compared for that row.
        if (c.resolved[0])
            EXPECT_STREQ(resolved, c.resolved) << c.target;
        if (c.made[0])
            EXPECT_TRUE(fs::is_directory(board.path(c.made))) << c.target;
    }
    // The out/made row would have created its folder here had the link been followed.
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing made through the link";
    EXPECT_FALSE(fs::exists(board.path("/usr/localx")));
    EXPECT_EQ(UserfsPath_PrepareDir(nullptr, nullptr, 0), UserfsPathStatus::kInvalid);
    fs::remove_all(outside);
}

TEST(UserfsPath, StagingAndCommit)
{
    TestBoard board("", false);
    fs::create_directories(board.path("/usr/local/R382"));
    const std::string victim = board.root() + "/victim.txt";
    board.write("/victim.txt", "keep\n");
    // The target is already a link to a file elsewhere. The commit must replace the link itself
    // and leave the victim's text alone.
    fs::create_symlink(victim, board.path("/usr/local/R382/t.txt"));

    char staging[1200];
    int fd = UserfsPath_OpenStaging("/usr/local/R382/t.txt", staging, sizeof staging);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "new\n", 4), 4);
    close(fd);
    struct stat st;
    // lstat does not follow links, so this proves the staging name is itself a regular file.
    ASSERT_EQ(lstat(staging, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Staging next to the target keeps both in one folder, where a rename can swap the file in.
    EXPECT_EQ(fs::path(staging).parent_path(), fs::path(board.path("/usr/local/R382")));

    // A second staging file never reuses the first.
    char second[1200];
    int fd2 = UserfsPath_OpenStaging("/usr/local/R382/t.txt", second, sizeof second);
    ASSERT_GE(fd2, 0);
    close(fd2);
    EXPECT_STRNE(staging, second);
    // Only the first staging file is committed, so the spare one is removed by hand.
    unlink(second);

    ASSERT_EQ(UserfsPath_Commit(staging, "/usr/local/R382/t.txt"), 0);
    EXPECT_FALSE(fs::is_symlink(board.path("/usr/local/R382/t.txt")));
    EXPECT_EQ(board.read("/usr/local/R382/t.txt"), "new\n");
    EXPECT_EQ(board.read("/victim.txt"), "keep\n");
    // Opening a staging file fails when the folder is missing, whereas UserfsPath_PrepareDir makes
    // missing folders.
    EXPECT_EQ(UserfsPath_OpenStaging("/usr/local/nofolder/x.txt", staging, sizeof staging), -1);
}

}  // namespace
