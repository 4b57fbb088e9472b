// The chain edit lock: recursion, holder bookkeeping and the long-wait warning.
#include "fxcore/chain/abi/fx_edit_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(FxEditLockTest, RecursionKeepsTheOutermostHolder)
{
    FxEditLock_Init();
    FxEditLock_Init();  // the lock is not created again
    EXPECT_STREQ(FxEditLock_GetHolder(), "none");
    EXPECT_EQ(FxEditLock_GetHolderTid(), 0u);
    FxEditLock_Lock("ChainEdit");
    FxEditLock_Lock("TypeChange");
    // A nested call only raises the depth. The count reaches 3 here, while the name and thread id
    // stay those of the first Lock.
    FxEditLock_LockUnknown();
    EXPECT_EQ(FxEditLock_GetDepth(), 3u);
    EXPECT_STREQ(FxEditLock_GetHolder(), "ChainEdit");
    EXPECT_NE(FxEditLock_GetHolderTid(), 0u);
    // Two of the three levels go, so the depth is 1 and the outermost name must still stand. Only
    // the unlock that reaches 0 clears it.
    FxEditLock_Unlock();
    FxEditLock_Unlock();
    EXPECT_STREQ(FxEditLock_GetHolder(), "ChainEdit");
    FxEditLock_Unlock();
    EXPECT_EQ(FxEditLock_GetDepth(), 0u);
    EXPECT_STREQ(FxEditLock_GetHolder(), "none");
    EXPECT_EQ(FxEditLock_GetHolderTid(), 0u);
    FxEditLock_Unlock();  // not held: nothing happens
    EXPECT_EQ(FxEditLock_GetDepth(), 0u);
}

TEST(FxEditLockTest, LongWaitWarnsOnceNamingBothHolders)
{
    // Handshake between the threads: 1 means the holder owns the lock, 2 lets it go on to release.
    std::atomic<int> stage{0};
    std::thread holder([&] {
        FxEditLock_Lock("PatchChange");
        stage = 1;
        while (stage.load() != 2)
            usleep(1000);
        usleep(80000);  // past the warning
        FxEditLock_Unlock();
    });
    while (stage.load() != 1)
        usleep(1000);
    // Read while the holder is still parked inside the lock, because the id returns to 0 on
    // release.
    const unsigned long tid = FxEditLock_GetHolderTid();
    testing::internal::CaptureStdout();
    std::thread waiter([&] {
        FxEditLock_Lock("AutoSave");
        EXPECT_STREQ(FxEditLock_GetHolder(), "AutoSave");
        FxEditLock_Unlock();
    });
    // With the holder's further 80 ms, the waiter is blocked for about 600 ms in total.
    usleep(520000);
    stage = 2;
    waiter.join();
    holder.join();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string head = "[FxEditLock] WARNING: [AutoSave] が Lock待ち ";
    ASSERT_NE(out.find(head), std::string::npos) << out;
    // The first and last match share a position only if the text occurs once.
    EXPECT_EQ(out.find(head), out.rfind(head)) << "warned more than once";
    EXPECT_NE(out.find("ms 超過 - 保持中: [PatchChange] tid=" + std::to_string(tid) + "\n"), std::string::npos) << out;
    EXPECT_STREQ(FxEditLock_GetHolder(), "none");
}

}  // namespace
