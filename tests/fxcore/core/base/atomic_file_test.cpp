// Atomic replacement: stages, errors, and a writer killed at random points.
#include "fxcore/core/base/atomic_file.h"
#include "fxcore/core/base/json.h"

#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Passes the string's size along, so zero bytes inside the data are written too. No mode is given,
// which leaves the default, and err may be null.
AtomicFileStage Replace(const std::string& path, const std::string& data, int* err)
{
    return AtomicFile_Replace(path.c_str(), data.data(), data.size(), err);
}

}  // namespace

TEST(AtomicFile, WritesExactBytesAndReplaces)
{
    TestBoard board("", false);
    const std::string path = "/usr/local/R382/UserData/Patch/PATCH000.kptc";
    // The folder has to exist beforehand: a missing one makes the replacement fail at the open
    // stage.
    fs::create_directories(board.path("/usr/local/R382/UserData/Patch"));

    // The explicit length of 12 keeps both zero bytes; without it the string would end after
    // "PTCF".
    std::string bin("PTCF\0\x01\x02\xff\0end", 12);
    // Starts at -1 so that the check for 0 proves success writes it.
    int err = -1;
    ASSERT_EQ(Replace(path, bin, &err), kAtomicOk);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(board.read(path), bin);

    // A leftover longer temporary file from an earlier run is truncated, not reused.
    board.write(path + ".tmp", std::string(1000, 'z'));
    // Without truncation the 5 new bytes would be followed by 995 old ones.
    ASSERT_EQ(Replace(path, "short", nullptr), kAtomicOk);
    EXPECT_EQ(board.read(path), "short");
    EXPECT_FALSE(fs::exists(board.path(path + ".tmp")));

    // Null data is accepted with length 0 and gives an empty file; with length 1 it is refused, as
    // a later test checks.
    ASSERT_EQ(AtomicFile_Replace(path.c_str(), nullptr, 0, &err), kAtomicOk);
    EXPECT_EQ(fs::file_size(board.path(path)), 0u);

    // A file at the top of the board folder (its folder is "/").
    ASSERT_EQ(Replace("/top.bin", "top", &err), kAtomicOk);
    EXPECT_EQ(board.read("/top.bin"), "top");
}

TEST(AtomicFile, ModeIsExactWhateverWasThere)
{
    TestBoard board("", false);
    const std::string path = "/d/token.dat";
    board.write(path, "old");
    chmod(board.path(path).c_str(), 0644);
    // A leftover temporary file keeps its mode through O_CREAT; the umask narrows it.
    board.write(path + ".tmp", "leftover");
    chmod(board.path(path + ".tmp").c_str(), 0666);
    // This mask would turn a requested 0644 into 0600 at creation, so the second case passes only
    // if the mode is set apart from open.
    mode_t savedMask = umask(077);
    struct Case {
        mode_t mode;
        bool given;
    } cases[] = {{0600, true}, {0644, false}, {0600, true}};
    // Each case finds the file with another mode than it wants: 0644 to 0600, to 0644, and back to
    // 0600. Only the first meets the leftover, which its rename uses up.
    for (const Case& c : cases) {
        int err = -1;
        AtomicFileStage st = c.given ? AtomicFile_Replace(path.c_str(), "new", 3, &err, c.mode)
                                     : AtomicFile_Replace(path.c_str(), "new", 3, &err);
        ASSERT_EQ(st, kAtomicOk);
        struct stat sb = {};
        ASSERT_EQ(stat(board.path(path).c_str(), &sb), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so a stray one would
        // fail too.
        EXPECT_EQ(sb.st_mode & 07777, c.mode);
        EXPECT_EQ(board.read(path), "new");
    }
    umask(savedMask);
}

TEST(AtomicFile, RelativePathSkipsTheFolderSync)
{
    TestBoard board("", false);
    fs::path cwd = fs::current_path();
    // The relative name resolves against the working folder, so the file lands at the top of the
    // board folder. The folder belongs to the whole process and is put back before the checks.
    fs::current_path(board.root());
    int err = -1;
    AtomicFileStage st = Replace("rel.bin", "relative", &err);
    fs::current_path(cwd);
    EXPECT_EQ(st, kAtomicOk);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(board.read("/rel.bin"), "relative");
}

TEST(AtomicFile, FailingStagesReportErrnoAndKeepTheOldFile)
{
    TestBoard board("", false);
    board.write("/d/old.bin", "old");
    board.write("/d/plain", "x");
    // A folder under the temporary name makes the open fail, while a folder under the final name
    // lets the write succeed and stops the rename.
    fs::create_directories(board.path("/d/busy.bin.tmp"));
    fs::create_directories(board.path("/d/dir.bin/inside"));

    struct Case {
        std::string path;
        AtomicFileStage stage;
        int err;
    } cases[] = {
        {"/" + std::string(507, 'n'), kAtomicTooLong, ENAMETOOLONG},  // 508 characters: ".tmp" makes 512
        {"/d/missing/x.bin", kAtomicOpen, ENOENT},
        {"/d/plain/x.bin", kAtomicOpen, ENOTDIR},
        {"/d/busy.bin", kAtomicOpen, EISDIR},
        {"/d/dir.bin", kAtomicRename, EISDIR},
    };
    for (const Case& c : cases) {
        int err = 0;
        EXPECT_EQ(Replace(c.path, "new", &err), c.stage) << c.path;
        EXPECT_EQ(err, c.err) << c.path;
        // The second call expects the same stage, so a failed attempt must not change what the
        // next one meets.
        EXPECT_EQ(Replace(c.path, "new", nullptr), c.stage) << c.path;  // err is optional
    }
    EXPECT_EQ(board.read("/d/old.bin"), "old");
    // A failed rename has to take its finished temporary file away again.
    EXPECT_FALSE(fs::exists(board.path("/d/dir.bin.tmp")));
    EXPECT_TRUE(fs::is_directory(board.path("/d/dir.bin/inside")));

    int err = 0;
    // Bad arguments are reported as the open stage with EINVAL.
    EXPECT_EQ(AtomicFile_Replace(nullptr, "x", 1, &err), kAtomicOpen);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(AtomicFile_Replace("/d/old.bin", nullptr, 1, &err), kAtomicOpen);
    EXPECT_EQ(err, EINVAL);
    EXPECT_EQ(board.read("/d/old.bin"), "old");
}

TEST(AtomicFile, WriteFailureRemovesTheTemporaryFile)
{
    TestBoard board("", false);
    board.write("/d/old.bin", "old");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Of the 100 bytes 16 fit, so the first write may come back short and the following one fails
    // with EFBIG. The hard limit is left alone, which allows the soft one to be raised again.
    small.rlim_cur = 16;
    // The default action of SIGXFSZ ends the process; ignored, the write returns an error instead.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int err = 0;
    AtomicFileStage st = Replace("/d/old.bin", std::string(100, 'n'), &err);
    // The limit holds for the whole process, so it is lifted before the checks read or print
    // anything.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(st, kAtomicWrite);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(board.read("/d/old.bin"), "old");
    EXPECT_FALSE(fs::exists(board.path("/d/old.bin.tmp")));
}

namespace {

// A child process saves the two contents alternately, without end, and is
// killed with SIGKILL at a random moment; the file must then hold one of the
// two contents whole. Repeated for a fixed number of rounds with a fixed seed.
void KillWhileSaving(const TestBoard& board, const std::string& path, const std::string contents[2],
                     const std::function<void(int)>& save, unsigned seed)
{
    constexpr int kRounds = 60;
    // Time one save so that the kills fall within the first few saves of a round.
    auto t0 = std::chrono::steady_clock::now();
    // Four alternating saves and the one after them make the five that the average divides by, and
    // the last leaves contents[0] in place.
    for (int i = 0; i < 4; ++i)
        save(i & 1);
    save(0);
    long perSaveUs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
                         .count() / 5;
    ASSERT_EQ(board.read(path), contents[0]);

    std::mt19937 rng(seed);
    // At 400 us a save the kill falls 0 to 1250 us after the first one, within about three more
    // saves. The added 50 keeps a spread when a save is very short.
    std::uniform_int_distribution<long> delay(0, 3 * perSaveUs + 50);
    int seen[2] = {0, 0};
    for (int round = 0; round < kRounds; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            // Even rounds begin with contents[0] and odd ones with contents[1]. The loop has no
            // exit, so the child never runs on into the test code.
            for (unsigned i = static_cast<unsigned>(round);; ++i) {
                save(static_cast<int>(i & 1));
                // Tell the parent that a save has completed in this round.
                if (write(ready[1], "s", 1) < 0) {
                }
            }
        }
        // With the parent's write end closed, a child that dies before its first save makes the
        // read return 0 instead of blocking.
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        usleep(static_cast<useconds_t>(delay(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        // The file is read only once the child is gone, so no save can still be under way. The
        // read end stays open until then, or the child could die of SIGPIPE instead of the kill.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(ready[0]);
        ASSERT_TRUE(WIFSIGNALED(status));

        std::string got = board.read(path);
        if (got == contents[0]) {
            ++seen[0];
        } else if (got == contents[1]) {
            ++seen[1];
        } else {
            // The whole content is compared, so a mixture of the two fails as well as a cut.
            FAIL() << "round " << round << ": torn file of " << got.size() << " bytes";
        }
    }
    // Each round starts with another content, so both must have been seen.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

}  // namespace

TEST(AtomicFilePowerLoss, KilledWriterLeavesOldOrNew)
{
    TestBoard board("", false);
    const std::string path = "/usr/local/R382/daz_data/model.kdna";
    fs::create_directories(board.path("/usr/local/R382/daz_data"));
    std::string contents[2];
    contents[0].resize(256 * 1024);
    contents[1].resize(320 * 1024);  // of another length, so a cut shows too
    for (std::size_t i = 0; i < contents[0].size(); ++i)
        contents[0][i] = static_cast<char>('a' + i % 26);
    // The pattern differs from the letters from the first byte on (3 against 'a'), so a file begun
    // with one content and ended with the other matches neither.
    for (std::size_t i = 0; i < contents[1].size(); ++i)
        contents[1][i] = static_cast<char>(i * 7 + 3);
    KillWhileSaving(board, path, contents,
                    [&](int which) {
                        AtomicFile_Replace(path.c_str(), contents[which].data(), contents[which].size(), nullptr);
                    },
                    20240611u);
}

TEST(AtomicFilePowerLoss, KilledJsonSaveLeavesOldOrNew)
{
    TestBoard board("", false);
    const std::string path = "/usr/local/R382/UserData/Global/global_pram.json";
    fs::create_directories(board.path("/usr/local/R382/UserData/Global"));
    cJSON* trees[2];
    std::string contents[2];
    for (int t = 0; t < 2; ++t) {
        trees[t] = Json_CreateObject();
        cJSON* list = Json_CreateArray();
        for (int i = 0; i < 6000; ++i) {
            cJSON* e = Json_CreateObject();
            Json_AddInt(e, "slot", i);
            // The names differ in length, so the two saved texts do too.
            Json_AddString(e, "name", t ? "second generation entry" : "first");
            Json_ArrayAppend(list, e);
        }
        Json_AddItem(trees[t], "list", list);
        // The printed text is the expected file, so Json_SaveFile has to write exactly these
        // bytes. The string is cJSON's own allocation and is freed once copied.
        char* text = cJSON_Print(trees[t]);
        contents[t] = text;
        cJSON_free(text);
    }
    KillWhileSaving(board, path, contents, [&](int which) { Json_SaveFile(trees[which], path.c_str()); },
                    7u);
    // The save callback uses the trees through a reference, so they are released only after the
    // last round.
    Json_Delete(trees[0]);
    Json_Delete(trees[1]);
}
