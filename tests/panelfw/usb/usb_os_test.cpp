// The USB stack's OS layer on the run token in virtual time: each call's
// answer and who woke, masking, and an interrupt line against the lock.
#include "panelfw/usb/usb_os.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the tasks did, in order. Tasks and test share these globals, as the entries get no object
// of their own.
std::vector<std::string> g_Log;
UsbOsHandle g_Obj;
int32_t g_Rc[4];
uint32_t g_Val;

// Adds the tick to each line, so "take=0@5" proves both the answer and the moment of waking.
void Note(const std::string& s)
{
    g_Log.push_back(s + "@" + std::to_string(xTaskGetTickCount()));
}

class UsbOs : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Log.clear();
        SimKernelConfig cfg;
        cfg.virtualTime = true;
        // The test itself counts as a task of FreeRTOS priority 10. UsbOs priority p becomes 32 -
        // p, so tasks at 30 run only when the test waits, while one at 2 preempts it at once.
        cfg.callerPriority = 10;
        ASSERT_EQ(SimKernel_Start(&cfg), 0);
    }
    void TearDown() override { SimKernel_Shutdown(); }

    // A stack task of UsbOs priority prio (31 - 10 = 21 is above the test).
    UsbOsHandle Task(const char* name, uint32_t prio, UsbOsEntry entry, uint32_t stack = 1024)
    {
        // Started at creation, so no UsbOs_TaskStart is needed for tasks made here.
        UsbOsTaskRecord r{kUsbOsStartAtOnce, 0, entry, prio, stack, 0, name};
        return UsbOs_TaskCreate(&r);
    }
};

void Waiter(uintptr_t)
{
    uint32_t v = 0;
    // No timeout is given, so the task stays blocked until bit 1 is set.
    const int32_t rc = UsbOs_FlagWait(g_Obj, 1, kUsbOsWaitAny, &v);
    Note("woke rc=" + std::to_string(rc) + " v=" + std::to_string(v));
}

TEST_F(UsbOs, FlagGroupsWakeOnceWithEverySetBit)
{
    UsbOsFlagRecord rec{0, 0, "g"};
    g_Obj = UsbOs_FlagCreate(&rec);
    ASSERT_NE(g_Obj, nullptr);
    // Priority 30 is FreeRTOS 2, below the test: it runs when the test waits.
    ASSERT_NE(Task("W", 30, Waiter), nullptr);
    SimKernel_Advance(1);  // the waiter is now blocked
    EXPECT_EQ(UsbOs_FlagSet(g_Obj, 0), kUsbOsOk);
    SimKernel_Advance(2);
    EXPECT_TRUE(g_Log.empty());  // bits 0 woke nobody
    EXPECT_EQ(UsbOs_FlagSet(g_Obj, 1), kUsbOsOk);
    // The waiter has the lower priority and cannot run between the two sets. It therefore wakes
    // once and sees 1 + 4 = 5, at tick 1 + 2 = 3.
    EXPECT_EQ(UsbOs_FlagSet(g_Obj, 4), kUsbOsOk);
    SimKernel_Advance(1);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"woke rc=0 v=5@3"}));
    EXPECT_EQ(UsbOs_FlagDelete(g_Obj), kUsbOsOk);

    // Clear on wake: the whole value goes, though the wait asked for one bit.
    UsbOsFlagRecord cw{kUsbOsClearOnWake, 6, "c"};
    UsbOsHandle g = UsbOs_FlagCreate(&cw);
    uint32_t v = 0;
    EXPECT_EQ(UsbOs_FlagWait(g, 2, kUsbOsWaitAny, &v, 0), kUsbOsOk);
    EXPECT_EQ(v, 6u);
    EXPECT_EQ(UsbOs_FlagWait(g, 4, kUsbOsWaitAny, &v, 0), kUsbOsTimeout);
    // All-of mode, bad arguments, null group.
    UsbOs_FlagSet(g, 1);
    // Mode 0 wants all the bits. The group was cleared and then given bit 1, so bit 2 of the 3 is
    // missing.
    EXPECT_EQ(UsbOs_FlagWait(g, 3, 0, &v, 0), kUsbOsTimeout);
    EXPECT_EQ(UsbOs_FlagWait(g, 0, 0, &v, 0), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_FlagWait(g, 1, 0, nullptr, 0), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_FlagWait(g, 1, 0, &v, -3), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_FlagWait(nullptr, 1, 0, &v, 0), kUsbOsNullHandle);
    EXPECT_EQ(UsbOs_FlagSet(nullptr, 1), kUsbOsNullHandle);
    EXPECT_EQ(UsbOs_FlagDelete(g), kUsbOsOk);
}

void TimedWaiter(uintptr_t)
{
    uint32_t v = 0;
    // Waits for bit 8 with a limit of 7 ticks from its start at tick 0.
    Note("rc=" + std::to_string(UsbOs_FlagWait(g_Obj, 8, 0, &v, 7)));
}

TEST_F(UsbOs, FlagWaitTimesOutAfterItsTimeDespiteOtherBits)
{
    UsbOsFlagRecord rec{0, 0, "g"};
    g_Obj = UsbOs_FlagCreate(&rec);
    ASSERT_NE(Task("T", 30, TimedWaiter), nullptr);
    SimKernel_Advance(3);
    UsbOs_FlagSet(g_Obj, 1);  // wakes the waiter, which waits on for the rest
    SimKernel_Advance(10);
    // The set at tick 3 wakes the task with the wrong bit. Only the remaining 4 ticks are waited,
    // so it ends at tick 7 and not at 10.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"rc=-50@7"}));
}

void SemTaker(uintptr_t)
{
    // A bad timeout is answered at once, at tick 0, without taking or waiting; the next line is
    // the one that blocks.
    Note("bad=" + std::to_string(UsbOs_SemTake(g_Obj, -2)));
    Note("take=" + std::to_string(UsbOs_SemTake(g_Obj)));
}

// A null handle and the task's own handle both mean the caller. The last line is logged only
// because all three calls were refused.
void SelfOps(uintptr_t)
{
    g_Rc[0] = UsbOs_TaskSuspend(nullptr);
    g_Rc[1] = UsbOs_TaskDelete(nullptr);
    UsbOsHandle me = nullptr;
    UsbOs_GetTaskId(&me);
    g_Rc[2] = UsbOs_TaskSuspend(me);
    Note("still running");
}

TEST_F(UsbOs, SemaphoresTasksAndTheirRefusals)
{
    UsbOsSemRecord sr{0, 0, 1};
    g_Obj = UsbOs_SemCreate(&sr);
    ASSERT_NE(Task("S", 30, SemTaker), nullptr);
    SimKernel_Advance(5);
    EXPECT_EQ(UsbOs_SemGive(g_Obj), kUsbOsOk);
    SimKernel_Advance(1);
    // The taker used up the first give, so this one raises the count from 0 to its maximum of 1
    // and the next is refused.
    EXPECT_EQ(UsbOs_SemGive(g_Obj), kUsbOsOk);
    EXPECT_EQ(UsbOs_SemGive(g_Obj), kUsbOsRefused);  // at its maximum
    EXPECT_EQ(UsbOs_SemTake(nullptr, 0), kUsbOsNullHandle);
    EXPECT_EQ(UsbOs_SemDelete(g_Obj), kUsbOsOk);
    EXPECT_EQ(UsbOs_SemDelete(nullptr), kUsbOsNullHandle);

    ASSERT_NE(Task("Self", 30, SelfOps), nullptr);
    SimKernel_Advance(1);
    EXPECT_EQ(g_Rc[0], kUsbOsSuspendSelf);
    EXPECT_EQ(g_Rc[1], kUsbOsDeleteSelf);
    EXPECT_EQ(g_Rc[2], kUsbOsSuspendSelf);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"bad=-17@0", "take=0@5", "still running@6"}));

    // Priorities outside 1..32 create nothing; 1023 bytes of stack are 256 words.
    EXPECT_EQ(Task("P0", 0, SelfOps), nullptr);
    EXPECT_EQ(Task("P33", 33, SelfOps), nullptr);
    EXPECT_EQ(UsbOs_TaskCreate(nullptr), nullptr);
    // Without the start flag the task stays parked and its entry does not run. The listing shows
    // UsbOs priority 32 as FreeRTOS 0, and 1023 bytes rounded up to 256 four-byte words.
    UsbOsTaskRecord parked{0, 0, SelfOps, 32, 1023, 0, "Parked"};
    ASSERT_NE(UsbOs_TaskCreate(&parked), nullptr);
    EXPECT_NE(SimKernel_Tasks().find("Parked 0 256"), std::string::npos) << SimKernel_Tasks();
}

void Started(uintptr_t arg)
{
    Note("arg=" + std::to_string(arg));
}

TEST_F(UsbOs, TaskWaitsInTheTrampolineUntilStarted)
{
    // Holds the argument 5, which the 77 given to UsbOs_TaskStart replaces.
    UsbOsTaskRecord r{0, 5, Started, 2, 512, 0, "Later"};
    UsbOsHandle t = UsbOs_TaskCreate(&r);
    ASSERT_NE(t, nullptr);
    SimKernel_Advance(3);
    EXPECT_TRUE(g_Log.empty());
    EXPECT_EQ(UsbOs_TaskStart(t, 77), kUsbOsOk);
    // No time has to pass: at FreeRTOS priority 30 the task runs before UsbOs_TaskStart returns to
    // the test.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"arg=77@3"}));
    // Signals count: two gives allow two takes, the third times out.
    UsbOsHandle me = nullptr;
    UsbOs_GetTaskId(&me);
    // A task handle of this layer serves directly as a FreeRTOS handle. Gives sent before any wait
    // are counted, not merged into one.
    xTaskNotifyGive(static_cast<TaskHandle_t>(me));
    xTaskNotifyGive(static_cast<TaskHandle_t>(me));
    EXPECT_EQ(UsbOs_SignalWait(0), kUsbOsOk);
    EXPECT_EQ(UsbOs_SignalWait(0), kUsbOsOk);
    EXPECT_EQ(UsbOs_SignalWait(0), kUsbOsTimeout);
    EXPECT_EQ(UsbOs_SignalWait(-5), kUsbOsBadArg);
}

TEST_F(UsbOs, MailboxesCopyByValue)
{
    UsbOsMbxRecord mr{8, 2};
    UsbOsHandle m = UsbOs_MbxCreate(&mr);
    ASSERT_NE(m, nullptr);
    uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {};
    EXPECT_EQ(UsbOs_MbxSend(m, a), kUsbOsOk);
    // Changed after the send, so the 1 received below proves that the mailbox kept its own copy.
    a[0] = 9;
    // This call takes the address of a pointer to the buffer, not the buffer itself.
    void* ref = b;
    EXPECT_EQ(UsbOs_MbxReceiveInto(m, &ref), kUsbOsOk);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(UsbOs_MbxReceive(m, b, 0), kUsbOsTimeout);
    EXPECT_EQ(UsbOs_MbxReceive(m, nullptr, 0), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_MbxReceiveInto(m, nullptr), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_MbxSend(nullptr, a), kUsbOsNullHandle);
    EXPECT_EQ(UsbOs_MbxSend(m, nullptr), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_MbxDelete(m), kUsbOsOk);
    // Starts non-null, so the check at the end proves that the allocation wrote null. The pool
    // calls answer with a fixed handle of 1 and success, but hand out no memory.
    void* block = &ref;
    EXPECT_EQ(UsbOs_PoolCreate(nullptr), reinterpret_cast<UsbOsHandle>(1));
    EXPECT_EQ(UsbOs_PoolAlloc(reinterpret_cast<UsbOsHandle>(1), &block), kUsbOsOk);
    EXPECT_EQ(block, nullptr);
}

int g_Taken191, g_Taken50;
void Isr191(void)
{
    g_Taken191++;
}
void Isr50(void)
{
    g_Taken50++;
}

TEST_F(UsbOs, NestedSectionsMaskUntilTheOutermostExit)
{
    for (int i = 0; i < 3; i++)
        UsbOs_CriticalEnter();
    for (int i = 0; i < 2; i++) {
        UsbOs_CriticalExit();
        // BASEPRI 0x50 holds back priorities numbered 5 and above, and it stays in place while any
        // level is left.
        EXPECT_EQ(__get_BASEPRI(), 0x50u);
    }
    UsbOs_CriticalExit();
    EXPECT_EQ(__get_BASEPRI(), 0u);

    // Line 191 at priority 11 waits for the lock; a line at priority 4 does not.
    SimKernel_SetIrqHandler(191, Isr191);
    SimKernel_SetIrqHandler(50, Isr50);
    NVIC_SetPriority(191, 11);
    NVIC_SetPriority(50, 4);
    UsbOs_IrqEnable(191);
    UsbOs_IrqEnable(50);
    EXPECT_EQ(Reg_Read32(kNvicIser + 4 * 5) & (1u << 31), 1u << 31);
    g_Taken191 = g_Taken50 = 0;
    UsbOs_CriticalEnter();
    SimKernel_RaiseIrq(191);
    SimKernel_RaiseIrq(50);
    SimKernel_Point();
    EXPECT_EQ(g_Taken191, 0);
    EXPECT_EQ(g_Taken50, 1);
    UsbOs_CriticalExit();
    // The pending interrupt is taken by the exit itself; no further SimKernel_Point is needed.
    EXPECT_EQ(g_Taken191, 1);
    UsbOs_IrqDisable(191);
    EXPECT_EQ(Reg_Read32(kNvicIser + 4 * 5) & (1u << 31), 0u);
    SimKernel_RaiseIrq(191);
    SimKernel_Point();
    // Raised while disabled, the line does not reach its handler, so the count stays at 1.
    EXPECT_EQ(g_Taken191, 1);
    // A negative line number is answered with success, not as an error.
    EXPECT_EQ(UsbOs_IrqEnable(-3), kUsbOsOk);
}

}  // namespace
