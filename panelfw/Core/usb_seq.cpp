#include "panelfw/Core/usb_seq.h"

#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/os.h"

namespace {

SemaphoreHandle_t s_Lock;
uint32_t s_Armed;
uint32_t s_Latched;

// Under the sequence lock: slot 4 stopped (after any running pass), its
// queued timeouts withdrawn.
void Disarm(void)
{
    ApTimer_Stop(kApTimerUsbSeq);
    Event_Remove(kEvTypeSystem, 1, 9);
    s_Armed = 0;
}

}  // namespace

void UsbSeq_InitLock(void)
{
    OS_SemCreate(&s_Lock, 1);
}

void UsbSeq_Arm(void)
{
    OS_SemTake(s_Lock, kOsWaitForever);
    if (!s_Latched) {
        if (s_Armed)
            Disarm();
        s_Latched = 0;
        ApTimer_Start(kApTimerUsbSeq, UsbSeq_OnTimeout, 1, 4000);
        s_Armed = 1;
    }
    OS_SemGive(s_Lock);
}

void UsbSeq_Cancel(uint32_t keepLatch)
{
    OS_SemTake(s_Lock, kOsWaitForever);
    if (s_Armed)
        Disarm();
    if (!keepLatch)
        s_Latched = 0;
    OS_SemGive(s_Lock);
}

void UsbSeq_Latch(void)
{
    OS_SemTake(s_Lock, kOsWaitForever);
    if (!s_Latched) {
        if (s_Armed)
            Disarm();
        s_Latched = 1;
        Event_Post(kEvTypeSystem, 1, 10, 0, 0);
    }
    OS_SemGive(s_Lock);
}

// The slot-4 callback, in the ApTimer task with the slot lock held: it takes
// no sequence lock (Arm, Cancel and Latch stop slot 4 while holding it).
void UsbSeq_OnTimeout(void)
{
    Event_Post(kEvTypeSystem, 1, 9, 0, 0);
}

uint32_t UsbSeq_IsArmed(void)
{
    return s_Armed;
}

uint32_t UsbSeq_IsLatched(void)
{
    return s_Latched;
}
