// The data-store writer thread.
#include "fxcore/chain/chain_board.h"

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

class DataStoreTest : public ChainBoardTest {};

// Contents differ in both text and length, so a mixed or cut-off file fails the comparison:
// ("first", 1) gives 6 + 101 = 107 bytes and ("second", 2) gives 7 + 102 = 109.
std::string Payload(const char* tag, int i)
{
    return std::string(tag) + std::to_string(i) + std::string(100 + i, 'p');
}

int StoreSync(uint32_t n, const std::string& s)
{
    return DataStore_StoreSync(kDataStorePatch, n, s.data(), s.size());
}

TEST_F(DataStoreTest, TwoAsyncStoresOfOnePatchLeaveTheSecond)
{
    const std::string a = Payload("first", 1), b = Payload("second", 2);
    // Both requests name patch 7. They must take effect in the order given, and the barrier may
    // return only once the second is in place.
    ASSERT_EQ(DataStore_StoreAsync(kDataStorePatch, 7, a.data(), a.size()), 0);
    ASSERT_EQ(DataStore_StoreAsync(kDataStorePatch, 7, b.data(), b.size()), 0);
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    EXPECT_EQ(Read(PatchFilePath(7)), b);
    EXPECT_FALSE(Exists(PatchFilePath(7) + ".tmp"));
}

TEST_F(DataStoreTest, WaitIdleReturnsWhenSixteenStoresAreInPlace)
{
    std::vector<std::string> contents;
    for (int i = 0; i < 16; ++i) {
        contents.push_back(Payload("n", i));
        // Patches 100 to 115, one file for each store, so none can hide the loss of another.
        ASSERT_EQ(DataStore_StoreAsync(kDataStorePatch, 100 + i, contents[i].data(), contents[i].size()), 0);
    }
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Read(PatchFilePath(100 + i)), contents[i]) << i;
}

TEST_F(DataStoreTest, RecreatesARemovedFolder)
{
    std::filesystem::remove_all(Real("/usr/local/R382/UserData"));
    const std::string s = Payload("x", 3);
    EXPECT_EQ(StoreSync(12, s), 0);
    EXPECT_EQ(Read(PatchFilePath(12)), s);
    const std::string g = "{}";
    std::filesystem::remove_all(Real("/usr/local/R382/UserData/Global"));
    // The global store takes number 99 and still ends up in the one global file.
    EXPECT_EQ(DataStore_StoreSync(kDataStoreGlobal, 99, g.data(), g.size()), 0);
    EXPECT_EQ(Read(kGlobalFilePath), g);
}

// Uses directories as obstacles, since these also stop a process running as root, which file
// permissions would not.
TEST_F(DataStoreTest, FailedWritesAreReportedAndKeepTheOldFile)
{
    struct Case {
        const char* name;
        uint32_t number;
        const char* message;
    };
    const Case cases[] = {
        {"temporary file cannot be created", 5, "[DataStore] Open Error: /usr/local/R382/UserData/Patch/PATCH005.kptc.tmp"},
        {"rename refused", 6, "[DataStore] rename failed: /usr/local/R382/UserData/Patch/PATCH006.kptc"},
    };
    // A folder where the temporary file would go; a folder with content where the file is.
    std::filesystem::create_directories(Real(PatchFilePath(5) + ".tmp"));
    Write(PatchFilePath(5), "old five");
    // A file cannot be renamed onto a directory that has content, so here the temporary file gets
    // written and only the last step fails.
    std::filesystem::create_directories(Real(PatchFilePath(6)) + "/keep");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int r = 0;
        std::string out = CaptureOutput([&] { r = StoreSync(c.number, Payload("new", 0)); });
        EXPECT_EQ(r, -1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_EQ(Read(PatchFilePath(5)), "old five");
    EXPECT_TRUE(std::filesystem::is_directory(Real(PatchFilePath(6)) + "/keep"));
    // After a failed rename the temporary file is removed again.
    EXPECT_FALSE(Exists(PatchFilePath(6) + ".tmp"));
    // Both failures since the last barrier are reported once.
    EXPECT_EQ(DataStore_WaitIdle(), -1);
    // The first barrier handed over the failure and cleared it, so this one succeeds.
    EXPECT_EQ(DataStore_WaitIdle(), 0);
}

TEST_F(DataStoreTest, BarrierReportsAFailedAsyncStore)
{
    std::filesystem::create_directories(Real(PatchFilePath(9) + ".tmp"));
    const std::string s = Payload("a", 1);
    // Keeps the expected error message out of the test log.
    CaptureOutput([&] {
        ASSERT_EQ(DataStore_StoreAsync(kDataStorePatch, 8, s.data(), s.size()), 0);
        ASSERT_EQ(DataStore_StoreAsync(kDataStorePatch, 9, s.data(), s.size()), 0);
        EXPECT_EQ(DataStore_WaitIdle(), -1);
    });
    // The failed store of patch 9 does not affect the one queued before it.
    EXPECT_EQ(Read(PatchFilePath(8)), s);
    EXPECT_EQ(DataStore_StoreAsync(kDataStorePatch, 8, s.data(), s.size()), 0);
    EXPECT_EQ(DataStore_WaitIdle(), 0);
}

TEST_F(DataStoreTest, RefusedRequests)
{
    // A valid byte, so each case has a single reason for being refused.
    const char byte = 'b';
    struct Case {
        const char* name;
        uint32_t kind, number;
        const void* bytes;
        uint64_t size;
    };
    const Case cases[] = {
        {"no bytes", kDataStorePatch, 1, nullptr, 10},
        {"no size", kDataStorePatch, 1, &byte, 0},
        {"patch 200", kDataStorePatch, 200, &byte, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataStore_StoreAsync(c.kind, c.number, c.bytes, c.size), -1) << c.name;
        EXPECT_EQ(DataStore_StoreSync(c.kind, c.number, c.bytes, c.size), -1) << c.name;
    }
    std::string out = CaptureOutput([&] { EXPECT_EQ(DataStore_StoreSync(2, 0, &byte, 1), -1); });
    EXPECT_NE(out.find("[DataStore] Unknown Data ID: 2"), std::string::npos);
    // Refused requests count as failures for the next barrier too, and are reported once.
    EXPECT_EQ(DataStore_WaitIdle(), -1);
    EXPECT_EQ(DataStore_WaitIdle(), 0);
}

TEST_F(DataStoreTest, SecondInitKeepsTheWriter)
{
    // A repeated init succeeds and changes nothing: the store that follows still goes through.
    EXPECT_EQ(DataStore_Init(), 0);
    EXPECT_EQ(StoreSync(1, "one"), 0);
    std::filesystem::remove_all(Real("/usr/local/R382/UserData"));
    EXPECT_EQ(DataStore_MakeDirs(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Real("/usr/local/R382/UserData/Patch")));
    EXPECT_TRUE(std::filesystem::is_directory(Real("/usr/local/R382/UserData/Global")));
}

TEST(ReadFull, ReadsExactlyOrFails)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abcdef", 6), 6);
    // With the write end closed, a read past the data meets the end of the file instead of
    // blocking for ever.
    close(fds[1]);
    char buf[8] = {};
    EXPECT_EQ(ReadFull(fds[0], buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(ReadFull(fds[0], buf, 3), -1);  // only two are left
    close(fds[0]);
    EXPECT_EQ(ReadFull(-1, buf, 1), -1);
}

// The writer's thread id, found by its name.
pid_t WriterTid()
{
    DIR* d = opendir("/proc/self/task");
    // Stays 0 if no thread has the name; a thread that ends during the scan cannot be opened and
    // is skipped.
    pid_t tid = 0;
    while (struct dirent* e = d ? readdir(d) : nullptr) {
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(f, name) && name == "DataStoreTsk")
            tid = static_cast<pid_t>(std::atoi(e->d_name));
    }
    if (d)
        closedir(d);
    return tid;
}

// Processor time the thread has used so far, in nanoseconds, which is the first field of
// schedstat; 0 if the file cannot be read.
uint64_t CpuNs(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    f >> ns;
    return ns;
}

TEST_F(DataStoreTest, WriterRunsAtFifo50AndBlocksWhenIdle)
{
    pid_t tid = WriterTid();
    ASSERT_NE(tid, 0) << "no thread named DataStoreTsk";
    // Real-time scheduling normally needs privileges, so policy and priority are checked only as
    // root.
    if (geteuid() == 0) {
        EXPECT_EQ(sched_getscheduler(tid), SCHED_FIFO);
        struct sched_param sp = {};
        ASSERT_EQ(sched_getparam(tid, &sp), 0);
        EXPECT_EQ(sp.sched_priority, 50);
    }
    // Lets pending work finish first, so that the measurement covers an idle writer.
    ASSERT_EQ(DataStore_WaitIdle(), 0);
    uint64_t before = CpuNs(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // 5 ms out of 200 leaves room for a stray wake-up, while a polling loop would use far more.
    EXPECT_LT(CpuNs(tid) - before, 5'000'000u) << "the idle writer uses the processor";
}

}  // namespace
