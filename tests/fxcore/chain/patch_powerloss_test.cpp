// Power loss while patches and settings are stored and while a patch moves: a
// child process does the work and is killed with SIGKILL; afterwards every file
// holds an old or a new content whole, and after the resume every patch is
// present once. The parent never starts the writer itself (it forks).
#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/chain/patch/save_swap.h"
#include "fxcore/core/base/json.h"
#include "patch_fixtures.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kPatchDir = "/usr/local/R382/UserData/Patch";
constexpr const char* kGlobalFile = "/usr/local/R382/UserData/Global/global_pram.json";
constexpr const char* kMarker = "/usr/local/R382/UserData/Patch/.moving";

std::string PatchPath(uint32_t n)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s/PATCH%03u.kptc", kPatchDir, n);
    return buf;
}

// Patch p in version v: every field from the pair, the pair itself in two carried words.
std::string PatchVersion(uint32_t p, uint32_t v)
{
    auto rec = std::make_unique<PatchData>();
    Fixture_FillPatch(rec.get(), p * 100000 + v, (v * 37) % 401);
    rec->totalSetting.word[27] = p;
    rec->totalSetting.word[28] = v;
    std::vector<uint8_t> f = Fixture_Pack(*rec);
    return std::string(f.begin(), f.end());
}

// The settings file of version v: the defaults with masterLvl v.
std::string SettingsVersion(uint32_t v)
{
    GlobalSetting rec;
    Global_GetDefaultRecord(&rec);
    rec.word[kGlMasterLvl] = v;
    char* text = Global_Serialize(&rec);
    std::string s = text ? text : "";
    cJSON_free(text);
    return s;
}

// Ends a child at once. The thread sanitizer would wait a second at the exit of
// a process whose writer thread still runs; the system call does not.
[[noreturn]] void ChildExit(int code)
{
    std::fflush(stdout);
    syscall(SYS_exit_group, code);
    _exit(code);
}

// Runs body in a child; returns its wait status.
template <class Body>
int InChild(Body body)
{
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        ChildExit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Starts body(ready) in a child and kills it the delay after the child wrote to
// ready (at once when it ends first); returns the wait status.
template <class Body>
int KilledAfter(std::chrono::microseconds delay, Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        body(fds[1]);
        ChildExit(0);
    }
    close(fds[1]);
    char byte;
    if (read(fds[0], &byte, 1) == 1)
        usleep(static_cast<useconds_t>(delay.count()));
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

class PowerLossTest : public testing::Test {
protected:
    void SetUp() override { board_ = std::make_unique<TestBoard>(); }
    void TearDown() override { board_.reset(); }
    std::string Read(const std::string& p) const { return board_->read(p); }
    void Write(const std::string& p, const std::string& c) const { board_->write(p, c); }
    bool Exists(const std::string& p) const { return std::filesystem::exists(board_->path(p)); }

    // The version a patch file holds whole, or -1.
    int64_t PatchFileVersion(uint32_t p) const
    {
        std::string f = Read(PatchPath(p));
        auto image = std::make_unique<PatchImage>();
        auto rec = std::make_unique<PatchData>();
        if (ConvertPatch(image.get(), reinterpret_cast<const uint8_t*>(f.data()), static_cast<uint32_t>(f.size())) != 0 ||
            Unpack(rec.get(), image.get()) != 0 || rec->totalSetting.word[27] != p)
            return -1;
        uint32_t v = rec->totalSetting.word[28];
        return f == PatchVersion(p, v) ? static_cast<int64_t>(v) : -1;
    }
    int64_t SettingsFileVersion() const
    {
        std::string f = Read(kGlobalFile);
        cJSON* root = Json_Parse(f.c_str());
        const cJSON* item = Json_GetItem(root, "masterLvl");
        int64_t v = cJSON_IsString(item) ? std::atoll(item->valuestring) : -1;
        Json_Delete(root);
        return v >= 0 && f == SettingsVersion(static_cast<uint32_t>(v)) ? v : -1;
    }

    std::unique_ptr<TestBoard> board_;
};

// The child: stores four patches and the settings in new versions, sync and async
// mixed. Once the first versions are on disk it writes a byte to `ready`.
void StoreForever(uint32_t patches, int ready)
{
    if (DataStore_Init() != 0)
        ChildExit(3);
    Global_Reload();
    for (uint32_t v = 1; v < 5000; ++v) {
        if (v == 2) {
            DataStore_WaitIdle();
            if (write(ready, "r", 1) != 1)
                ChildExit(5);
        }
        for (uint32_t p = 0; p < patches; ++p) {
            std::string f = PatchVersion(p, v);
            const auto* b = reinterpret_cast<const uint8_t*>(f.data());
            PatchStore(p, b, static_cast<uint32_t>(f.size()), (v + p) % 2);
        }
        Global_SetMasterLvl(v % 128);
        if (v % 3 == 0)
            s_Global_StoreSetting_Sync();
        else
            Global_StoreSetting_Async();
    }
    DataStore_WaitIdle();
}

TEST_F(PowerLossTest, StoresKilledAtRandomPointsLeaveWholeFiles)
{
    constexpr uint32_t kPatches = 4;
    for (uint32_t p = 0; p < kPatches; ++p)
        Write(PatchPath(p), PatchVersion(p, 0));
    Write(kGlobalFile, SettingsVersion(67));

    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delayUs(0, 20000);
    std::set<int64_t> seen;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        int status = KilledAfter(std::chrono::microseconds(delayUs(rng)), [](int ready) { StoreForever(kPatches, ready); });
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
        for (uint32_t p = 0; p < kPatches; ++p) {
            int64_t v = PatchFileVersion(p);
            EXPECT_GE(v, 0) << "patch " << p << " is not a whole version";
            seen.insert(v);
        }
        EXPECT_GE(SettingsFileVersion(), 0) << "the settings file is not a whole version";
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(*seen.rbegin(), 1) << "no store reached the disk before the kills";
}

// --- moves ----------------------------------------------------------------------

struct MoveCase {
    uint32_t src, dst;
};

class MovePowerLossTest : public PowerLossTest {
protected:
    static constexpr uint32_t kFirst = 0, kLast = 7;

    static const std::vector<std::string>& Originals()
    {
        static const std::vector<std::string> originals = [] {
            std::vector<std::string> v;
            for (uint32_t p = kFirst; p <= kLast; ++p)
                v.push_back(PatchVersion(p, 0));
            return v;
        }();
        return originals;
    }
    void LayPatches()
    {
        std::filesystem::remove(board_->path(kMarker));
        for (uint32_t p = kFirst; p <= kLast; ++p)
            Write(PatchPath(p), Originals()[p - kFirst]);
    }
    // Which original patch each number holds (-1 when none whole).
    std::vector<int64_t> Arrangement() const
    {
        std::vector<int64_t> out;
        for (uint32_t n = kFirst; n <= kLast; ++n) {
            std::string f = Read(PatchPath(n));
            int64_t who = -1;
            for (uint32_t p = kFirst; p <= kLast; ++p)
                if (f == Originals()[p - kFirst])
                    who = p;
            out.push_back(who);
        }
        return out;
    }
    static std::vector<int64_t> Initial()
    {
        std::vector<int64_t> v;
        for (uint32_t p = kFirst; p <= kLast; ++p)
            v.push_back(p);
        return v;
    }
    static std::vector<int64_t> Moved(const MoveCase& c)
    {
        std::vector<int64_t> v = Initial();
        int64_t moved = v[c.src];
        v.erase(v.begin() + c.src);
        v.insert(v.begin() + c.dst, moved);
        return v;
    }
    int Resume()
    {
        return InChild([] {
            if (DataStore_Init() != 0 || SaveSwap_Resume() != 0)
                ChildExit(4);
        });
    }
};

int s_KillAt = 0;
int s_Steps = 0;
void KillAtStep(void)
{
    if (++s_Steps == s_KillAt)
        raise(SIGKILL);
}

void MoveInChild(const MoveCase& c, int killAt)
{
    std::freopen("/dev/null", "w", stdout);  // the messages are not part of the test
    if (DataStore_Init() != 0)
        ChildExit(3);
    s_Steps = 0;
    s_KillAt = killAt;
    SaveSwap_SetStepHook(KillAtStep);
    int r = SaveSwap(c.src, c.dst);
    ChildExit(r == 0 ? (s_Steps & 0x7F) : 100);
}

TEST_F(MovePowerLossTest, MoveInterruptedAtEveryStepIsFinishedByTheResume)
{
    const MoveCase cases[] = {{5, 2}, {2, 4}};
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.src) + " -> " + std::to_string(c.dst));
        LayPatches();
        int status = InChild([&] { MoveInChild(c, -1); });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const int steps = WEXITSTATUS(status);
        ASSERT_GT(steps, 0);
        ASSERT_LT(steps, 100);
        ASSERT_EQ(Arrangement(), Moved(c));

        for (int at = 1; at <= steps; ++at) {
            SCOPED_TRACE("killed after step " + std::to_string(at));
            LayPatches();
            status = InChild([&] { MoveInChild(c, at); });
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            // Every file is some patch whole; the moved one may only be in the marker.
            std::vector<int64_t> mid = Arrangement();
            for (int64_t who : mid)
                EXPECT_GE(who, 0);
            EXPECT_EQ(Exists(kMarker), at < steps);
            ASSERT_TRUE(WIFEXITED(Resume()));
            EXPECT_EQ(Arrangement(), Moved(c));
            EXPECT_FALSE(Exists(kMarker));
        }
    }
}

TEST_F(MovePowerLossTest, MoveKilledAtRandomTimesEndsMovedOrUntouched)
{
    const MoveCase c = {7, 0};
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> delayUs(0, 12000);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        LayPatches();
        KilledAfter(std::chrono::microseconds(delayUs(rng)), [&](int ready) {
            if (write(ready, "r", 1) != 1)
                ChildExit(5);
            MoveInChild(c, -1);
        });
        for (int64_t who : Arrangement())
            EXPECT_GE(who, 0);
        int status = Resume();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::vector<int64_t> now = Arrangement();
        EXPECT_TRUE(now == Moved(c) || now == Initial());
        std::multiset<int64_t> present(now.begin(), now.end());
        for (uint32_t p = kFirst; p <= kLast; ++p)
            EXPECT_EQ(present.count(p), 1u) << "patch " << p;
        EXPECT_FALSE(Exists(kMarker));
    }
}

TEST_F(MovePowerLossTest, BrokenMarkerIsRemoved)
{
    LayPatches();
    Write(kMarker, "KMOV");
    int status = Resume();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(Exists(kMarker));
    EXPECT_EQ(Arrangement(), Initial());
}

}  // namespace
