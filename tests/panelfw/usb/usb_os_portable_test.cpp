// The OS layer's answers without task switches (also in the M33 images):
// argument checks, clear-on-wake, counts, mailboxes, nested masking.
#include "panelfw/usb/usb_os.h"
#include "platform/freertos/cmsis.h"

#include <gtest/gtest.h>

namespace {

// Only gives the two task records a valid entry, so their refusal is due to the priority; it is
// never run.
void Entry(uintptr_t) {}

// Every wait has a timeout of 0 or is refused, so no call blocks and no second task is needed.
TEST(UsbOsPortable, AnswersWithoutWaiting)
{
    UsbOsFlagRecord cw{kUsbOsClearOnWake, 6, "c"};
    UsbOsHandle g = UsbOs_FlagCreate(&cw);
    ASSERT_NE(g, nullptr);
    uint32_t v = 0;
    // Setting no bits succeeds and leaves the starting value 6.
    EXPECT_EQ(UsbOs_FlagSet(g, 0), kUsbOsOk);
    EXPECT_EQ(UsbOs_FlagWait(g, 2, kUsbOsWaitAny, &v, 0), kUsbOsOk);
    // The wait asked for bit 2 but gets the whole value, 4 + 2, and clears it all, so the same
    // wait then times out.
    EXPECT_EQ(v, 6u);
    EXPECT_EQ(UsbOs_FlagWait(g, 2, kUsbOsWaitAny, &v, 0), kUsbOsTimeout);
    EXPECT_EQ(UsbOs_FlagWait(g, 0, 0, &v, 0), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_FlagWait(g, 1, 0, &v, -2), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_FlagDelete(g), kUsbOsOk);
    EXPECT_EQ(UsbOs_FlagDelete(nullptr), kUsbOsNullHandle);

    // Starts at 1 with a maximum of 1, so a give is refused until someone takes.
    UsbOsSemRecord sr{0, 1, 1};
    UsbOsHandle s = UsbOs_SemCreate(&sr);
    EXPECT_EQ(UsbOs_SemTake(s, -2), kUsbOsBadArg);
    EXPECT_EQ(UsbOs_SemGive(s), kUsbOsRefused);
    EXPECT_EQ(UsbOs_SemTake(s, 0), kUsbOsOk);
    EXPECT_EQ(UsbOs_SemTake(s, 0), kUsbOsTimeout);
    EXPECT_EQ(UsbOs_SemDelete(s), kUsbOsOk);

    // 0 and 33 lie just outside the allowed priorities 1 to 32.
    UsbOsTaskRecord p0{0, 0, Entry, 0, 512, 0, "p0"}, p33{0, 0, Entry, 33, 512, 0, "p33"};
    EXPECT_EQ(UsbOs_TaskCreate(&p0), nullptr);
    EXPECT_EQ(UsbOs_TaskCreate(&p33), nullptr);

    UsbOsMbxRecord mr{4, 1};
    UsbOsHandle m = UsbOs_MbxCreate(&mr);
    uint32_t a = 7, b = 0;
    EXPECT_EQ(UsbOs_MbxSend(m, &a), kUsbOsOk);
    EXPECT_EQ(UsbOs_MbxReceive(m, &b, 0), kUsbOsOk);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(UsbOs_MbxReceive(m, &b, 0), kUsbOsTimeout);
    EXPECT_EQ(UsbOs_MbxDelete(m), kUsbOsOk);

    for (int i = 0; i < 3; i++)
        UsbOs_CriticalEnter();
    UsbOs_CriticalExit();
    UsbOs_CriticalExit();
    // Three enters and two exits leave one level, so interrupts stay masked until the last exit.
    EXPECT_EQ(__get_BASEPRI(), 0x50u);
    UsbOs_CriticalExit();
    EXPECT_EQ(__get_BASEPRI(), 0u);
    EXPECT_EQ(UsbOs_IsInIsr(), 0);
}

}  // namespace
