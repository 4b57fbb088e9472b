// The model-data reset: the DAZ restore from the factory source, its resume
// after a power loss at any point, the start-up list check and the IR and NAM
// clean-up.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/registry/efx_reset.h"
#include "fxcore/chain/registry/efx_reset_testing.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "support/fxcore/model_fixture.h"
#include "support/board_fixture.h"
#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

// Both folders end in a slash because file names are appended directly. The expected log lines
// further down spell out the same paths, so the two must change together.
constexpr const char* kDaz = "/usr/local/R382/daz_data/";
constexpr const char* kSource = "/usr/share/R382/preset_data/daz/";
// Too long for the restore, which leaves it out and counts it as skipped.
const std::string kLongName = std::string(60, 'l') + ".kdna";  // 65 characters

// Reads in binary, so trees are compared byte for byte. A file that cannot be opened yields an
// empty string.
std::string Slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Builds a well-formed model, since the restore opens the source models before it touches anything
// and refuses broken ones. The name goes into both the file and its type_name, so a.kdna and
// b.kdna differ in content and a mix-up would show.
std::string Model(uint32_t arch, const std::string& name)
{
    const fixture::DazTables t = fixture::DazParm({});
    fixture::Bytes b = fixture::Kdna(
        arch, {fixture::Parm(t.parm), fixture::Uidf("{\"type_name\": \"" + name + "\"}"), fixture::Tbla(t.tbla)},
        name);
    return std::string(b.begin(), b.end());
}

// Builds a slot list with one slot per file name. A null version leaves out list_version, and an
// empty vector gives an empty slots array; both are used as test cases.
std::string List(const char* version, const std::vector<std::string>& files)
{
    std::string s = "{\"category\": 20";
    if (version)
        s += std::string(", \"list_version\": \"") + version + "\"";
    s += ", \"slots\": [";
    // The index is written in decimal between fixed digits: file 0 gets 0x140000 and file 1 gets
    // 0x140010.
    for (std::size_t i = 0; i < files.size(); ++i)
        s += (i ? ", " : "") + std::string("{\"type_num\": \"0x1400") + std::to_string(i) +
             "0\", \"filename\": \"" + files[i] + "\", \"arch_id\": 1, \"kinds\": 1}";
    return s + "]}";
}

// Each test starts with a user's DAZ folder at list version 1.19 and an intact source at 1.20.
// Tests damage one of them, run the restore or the start-up calls, and compare whole folder trees
// from Files with Restored() or with a copy taken before.
class EfxResetTest : public testing::Test {
protected:
    EfxResetTest()
    {
        LayDaz();
        LaySource();
    }
    // The hook belongs to the process and not to the fixture, so it is cleared before another test
    // can run a restore.
    ~EfxResetTest() override { EfxReset_SetStepHook(nullptr); }

    // What a user's DAZ folder holds before the restore.
    void LayDaz()
    {
        // Clears the whole folder first, which also takes away a leftover .restoring marker. The
        // tests that lay the folder again in a loop depend on that.
        fs::remove_all(board_.path("/usr/local/R382/daz_data"));
        board_.write(std::string(kDaz) + "daz_list.json", List("1.19", {"old_a.kdna", "old_b.kdna"}));
        board_.write(std::string(kDaz) + "old_a.kdna", Model(1, "old_a.kdna"));
        board_.write(std::string(kDaz) + "old_b.kdna", Model(1, "old_b.kdna"));
        // The hidden file and the sub-folder below are what a restore has to leave alone;
        // Restored() expects both.
        board_.write(std::string(kDaz) + ".hidden", "kept");
        fs::create_directories(board_.path(std::string(kDaz) + "sub"));
    }

    void LaySource()
    {
        // Undoes whatever the previous broken-source case did, including files it added or
        // replaced.
        fs::remove_all(board_.path(kSource));
        board_.write(std::string(kSource) + "daz_list.json", List("1.20", {"a.kdna", "b.kdna"}));
        board_.write(std::string(kSource) + "a.kdna", Model(1, "a.kdna"));
        board_.write(std::string(kSource) + "b.kdna", Model(2, "b.kdna"));
        // A hidden source file is neither copied nor counted as skipped.
        board_.write(std::string(kSource) + ".ignored", "hidden");
        board_.write(std::string(kSource) + kLongName, "skipped");
    }

    // Files under an instrument folder (sub-folders as "name/").
    Tree Files(const char* dir) const
    {
        Tree t;
        const fs::path root = board_.path(dir);
        // A missing folder gives the same empty tree as an empty one.
        if (!fs::exists(root))
            return t;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            std::string rel = fs::relative(e.path(), root).string();
            // Folders get a trailing slash, so a file and a folder of the same name never compare
            // equal.
            t[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : Slurp(e.path());
        }
        return t;
    }

    // The DAZ folder after a complete restore.
    Tree Restored() const
    {
        // Expected contents come from the source as it stands now, so the source must be intact
        // when this is called. The hidden and the overlong source file are left out, and the
        // user's .hidden and sub/ are kept.
        Tree src = Files(kSource);
        Tree t = {{".hidden", "kept"}, {"sub/", ""}};
        for (const char* f : {"daz_list.json", "a.kdna", "b.kdna"})
            t[f] = src[f];
        return t;
    }

    // The marker is present while a restore is unfinished. It is a hidden file inside the DAZ
    // folder, so Files(kDaz) lists it too.
    bool Marker() const { return fs::exists(board_.path(std::string(kDaz) + ".restoring")); }

    TestBoard board_{"", false};
};

// Covers a restore over an existing folder and one where the folder has to be created.
TEST_F(EfxResetTest, RestoreReplacesTheDazFolder)
{
    std::string out = Captured([] { EXPECT_EQ(EfxReset_RestoreDaz(), 0); });
    EXPECT_EQ(Files(kDaz), Restored());
    EXPECT_NE(out.find("[EfxReset] 削除: /usr/local/R382/daz_data/old_a.kdna\n"), std::string::npos) << out;
    // The three files are the list and two models; the one skipped is kLongName.
    EXPECT_NE(out.find("[EfxReset] DAZ を出荷状態へ戻した (3 ファイル / 飛ばした 1)\n"), std::string::npos) << out;
    // A board without the folders at all.
    fs::remove_all(board_.path("/usr/local/R382"));
    Captured([] { EXPECT_EQ(EfxReset_RestoreDaz(), 0); });
    // The user's hidden file and sub-folder went with the removed tree, so they are not expected
    // back. The source lies under /usr/share and is still there.
    Tree want = Restored();
    want.erase(".hidden");
    want.erase("sub/");
    EXPECT_EQ(Files(kDaz), want);
    EXPECT_EQ(fs::status(board_.path(kDaz)).permissions() & fs::perms::all, fs::perms(0755));
}

// The source is checked completely before the first deletion. Each case breaks it in one way and
// expects -1 and an unchanged DAZ folder. That folder is laid just once, because no case may alter
// it.
TEST_F(EfxResetTest, BrokenSourceTouchesNothing)
{
    const std::string list = std::string(kSource) + "daz_list.json";
    // Each entry names a model that exists, so the number of slots is the sole reason for the
    // refusal.
    std::vector<std::string> many(101, "a.kdna");
    struct Case {
        const char* what;
        std::function<void()> breakIt;
        const char* line;  // besides the closing line
    } cases[] = {
        {"no source list", [&] { fs::remove(board_.path(list)); }, nullptr},
        {"not JSON", [&] { board_.write(list, "{\"slots\": ["); }, nullptr},
        {"no slots", [&] { board_.write(list, List("1.20", {})); }, nullptr},
        {"101 slots", [&] { board_.write(list, List("1.20", many)); }, nullptr},
        {"model missing", [&] { fs::remove(board_.path(std::string(kSource) + "b.kdna")); },
         "[EfxReset] 書き戻し元の .kdna を開けない: /usr/share/R382/preset_data/daz/b.kdna ("},
        {"model broken", [&] { board_.write(std::string(kSource) + "a.kdna", "KDNA but not really"); },
         "[EfxReset] 書き戻し元の .kdna を開けない: /usr/share/R382/preset_data/daz/a.kdna ("},
        {"no source folder", [&] { fs::remove_all(board_.path(kSource)); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LaySource();
        c.breakIt();
        const Tree before = Files(kDaz);
        std::string out = Captured([] { EXPECT_EQ(EfxReset_RestoreDaz(), -1); });
        EXPECT_EQ(Files(kDaz), before);
        EXPECT_NE(out.find("[EfxReset] DAZ の書き戻し元が無い/壊れている(/usr/share/R382/preset_data/daz/)。"
                           "DAZ には触れない\n"),
                  std::string::npos)
            << out;
        // The expected line stops at the opening bracket, so the reason printed after it is not
        // tied down.
        if (c.line) {
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
        // Nor does the start-up check, which would restore this old list.
        out = Captured([] { EfxReset_CheckDazList(); });
        EXPECT_EQ(Files(kDaz), before);
    }
}

// Here the source is good but the target is not. The marker has to be in place before anything is
// deleted, so failing to write it must end the restore with the folder as it was. A directory with
// the marker's name forces that failure.
TEST_F(EfxResetTest, UnusableDazFolderTouchesNothing)
{
    struct Case {
        const char* what;
        std::function<void()> lay;
        const char* line;
    } cases[] = {
        {"the DAZ folder is a file",
         [&] {
             fs::remove_all(board_.path("/usr/local/R382/daz_data"));
             board_.write("/usr/local/R382/daz_data", "not a folder");
         },
         "[EfxReset] /usr/local/R382/daz_data/ がディレクトリでない。DAZ には触れない\n"},
        {"the marker cannot be written", [&] { fs::create_directories(board_.path(std::string(kDaz) + ".restoring")); },
         "[EfxReset] 中断マーカーを立てられない。DAZ の書き戻しを中止する(現状維持)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayDaz();
        c.lay();
        // Compares the parent folder, because in the first case daz_data is a plain file and
        // Files(kDaz) would report an empty tree whatever happened to it.
        const Tree before = Files("/usr/local/R382/");
        std::string out = Captured([] { EXPECT_EQ(EfxReset_RestoreDaz(), -1); });
        EXPECT_EQ(Files("/usr/local/R382/"), before);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        fs::remove_all(board_.path("/usr/local/R382/daz_data"));
    }
}

// The restore in a child process that dies at its k-th step.
int g_KillAt;
// Counted in the child alone; the parent's copy stays unchanged after the fork.
int g_Steps;
// SIGKILL cannot be caught, so no destructor, exit handler or buffer flush runs, and the files
// stay exactly as the step left them.
void KillHook()
{
    if (++g_Steps == g_KillAt)
        raise(SIGKILL);
}

// Runs the restore again and again, killed one step later each time, until a child gets through
// without being killed. After each run the start-up calls must bring the folder to the same
// complete state, whatever the child left behind.
TEST_F(EfxResetTest, KilledAtEachStepFinishesAtTheNextStart)
{
    int killedRuns = 0;
    bool finished = false;
    // The bound of 100 merely stops the loop if no child ever finishes. With 11 steps, the twelfth
    // child is the one that completes.
    for (g_KillAt = 1; g_KillAt < 100 && !finished; ++g_KillAt) {
        SCOPED_TRACE("killed at step " + std::to_string(g_KillAt));
        LayDaz();
        // Without this, text still buffered in the parent would be copied into the child and could
        // be written twice.
        std::fflush(stdout);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!std::freopen("/dev/null", "w", stdout))
                _exit(3);
            g_Steps = 0;
            EfxReset_SetStepHook(KillHook);
            // Leaves with _exit so that the child does not run the exit handlers and stream
            // flushes it inherited from the test process.
            _exit(EfxReset_RestoreDaz() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            finished = true;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            ++killedRuns;
        }
        // Read before the resume removes the marker. The retry message is expected exactly when
        // the marker was found, so the test need not know at which step it disappears.
        const bool interrupted = Marker();
        // The next start: resume, then the list check.
        std::string out = Captured([] {
            EfxReset_ResumeRestore();
            EfxReset_CheckDazList();
        });
        EXPECT_EQ(out.find("[EfxReset] 前回の DAZ 書き戻しが中断している。やり直す\n") != std::string::npos, interrupted)
            << out;
        EXPECT_EQ(Files(kDaz), Restored()) << out;
        EXPECT_FALSE(Marker());
    }
    // Fails if the loop ended at its bound and not through a completed restore.
    EXPECT_TRUE(finished);
    // The marker, three removals, before and after each of three renames, the marker's removal.
    EXPECT_EQ(killedRuns, 1 + 3 + 2 * 3 + 1);
}

// The results fit a comparison as text, not as numbers: "1.2" sorts before "1.20" and "01.20"
// before "1.20", so both are restored although their values are equal. A missing list or version
// counts as old.
TEST_F(EfxResetTest, StartUpRestoresListsOlderThanTheFirmware)
{
    struct Case {
        const char* what;
        const char* version;  // null: no list_version
        bool list;
        bool restored;
    } cases[] = {
        {"1.19", "1.19", true, true},       {"no list", nullptr, false, true},
        {"no list_version", nullptr, true, true}, {"1.2", "1.2", true, true},
        {"01.20", "01.20", true, true},     {"1.20", "1.20", true, false},
        {"2.00 is newer and kept", "2.00", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayDaz();
        const std::string list = std::string(kDaz) + "daz_list.json";
        if (c.list)
            board_.write(list, List(c.version, {"old_a.kdna", "old_b.kdna"}));
        else
            fs::remove(board_.path(list));
        // Taken after the list was changed, so a kept folder is compared with the case's own list.
        const Tree before = Files(kDaz);
        std::string out = Captured([] {
            EfxReset_ResumeRestore();
            EfxReset_CheckDazList();
        });
        EXPECT_EQ(Files(kDaz), c.restored ? Restored() : before);
        // The message must appear exactly when a restore is expected, so a silent restore fails as
        // well.
        EXPECT_EQ(out.find("[EfxReset] DAZ のスロット表が本体の版に合わないため、出荷状態へ書き戻す\n") !=
                      std::string::npos,
                  c.restored)
            << out;
    }
}

// A pending marker and an old list would both start a restore, but without the source list neither
// may delete anything.
TEST_F(EfxResetTest, PendingRestoreWithoutSourceWaits)
{
    board_.write(std::string(kDaz) + ".restoring", "1");
    fs::remove(board_.path(std::string(kSource) + "daz_list.json"));
    const Tree before = Files(kDaz);
    std::string out = Captured([] {
        EfxReset_ResumeRestore();
        EfxReset_CheckDazList();
    });
    EXPECT_EQ(Files(kDaz), before) << "nothing deleted, the marker stays";
    EXPECT_NE(out.find("[EfxReset] 書き戻し元が無いためやり直せない: /usr/share/R382/preset_data/daz/\n"),
              std::string::npos)
        << out;
    // Once the source is back, the next start finishes it.
    LaySource();
    // The list check is left out here, so it is the resume alone that completes the restore. The
    // comparison below also proves the marker gone, since Restored() does not contain it.
    Captured([] { EfxReset_ResumeRestore(); });
    Tree want = Restored();
    EXPECT_EQ(Files(kDaz), want);
}

TEST_F(EfxResetTest, ResetEmptiesIrAndNamAndRestoresDaz)
{
    // A name of 64 characters is already too long to be deleted; it must stay and be reported.
    const std::string longName(64, 'x');
    for (const char* lib : {"ir_data", "nam_data"}) {
        const std::string dir = std::string("/usr/local/R382/") + lib + "/";
        // Takes the part before the underscore: "nam_data" gives "nam", hence nam_list.json and
        // nam_ui_info.json.
        const std::string base = std::string(lib).substr(0, std::string(lib).find('_'));
        board_.write(dir + base + "_list.json", "{}");
        board_.write(dir + base + "_ui_info.json", "{}");
        board_.write(dir + "model.bin", "m");
        board_.write(dir + "other.bin", "o");
        board_.write(dir + ".keep", "k");
        board_.write(dir + longName, "l");
        fs::create_directories(board_.path(dir + "folder"));
        // A link to a file in the same folder is removed like a file.
        fs::create_symlink(board_.path(dir + "other.bin"), board_.path(dir + "link.bin"));
    }
    board_.write("/usr/local/R382/efx_data/efx_list.json", "{\"effects\": []}");
    MakeEffectList();
    std::string out = Captured([] { EfxReset(); });
    // The reset must give back each edit lock it takes, or later edits would find it still held.
    EXPECT_EQ(FxEditLock_GetDepth(), 0u);
    for (const char* lib : {"ir_data", "nam_data"}) {
        SCOPED_TRACE(lib);
        const std::string dir = std::string("/usr/local/R382/") + lib + "/";
        const std::string base = std::string(lib).substr(0, std::string(lib).find('_'));
        Tree t = Files(dir.c_str());
        EXPECT_EQ(t.count("model.bin") + t.count("other.bin") + t.count("link.bin"), 0u);
        // Each count is 0 or 1, so a sum of 3 means all three are still there.
        EXPECT_EQ(t.count(".keep") + t.count(longName) + t.count("folder/"), 3u);
        EXPECT_EQ(t[base + "_ui_info.json"], "{}");
        // The file held "{}" before, so finding this key shows that the list was written anew and
        // not just kept.
        EXPECT_NE(t[base + "_list.json"].find("\"filename\""), std::string::npos) << "rebuilt empty";
        EXPECT_NE(out.find("[EfxReset] 削除: " + dir + "model.bin\n"), std::string::npos) << out;
        EXPECT_NE(out.find("[EfxReset] 名前が長すぎるので触らない: " + longName + "\n"), std::string::npos) << out;
    }
    EXPECT_EQ(Files(kDaz), Restored());
    EXPECT_EQ(out.find("[EfxReset] 静的部の作り直しに失敗"), std::string::npos) << out;
    // Position 0 means that this message is the first thing printed.
    EXPECT_EQ(out.find("[EfxReset] エフェクトデータを出荷状態へ戻す\n"), 0u) << out;
}

}  // namespace
