// GPIO lines of the recovery receiver over the GPIO seam, and the LED thread.
#include "fwrescue/recovery_port.h"

#include "common/kos.h"
#include "platform/clock/clock.h"
#include "platform/gpio/gpio_port.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {
// Maps the LED and three board-id straps to GPIO lines and runs the LED from its own thread.
// Recovery_PortInit fills the handles in the table below; while a handle is null, reads give 0 and
// writes do nothing. Recovery_LedBlink and Recovery_LedSteady change only two atomics, the half
// period and the blink flag, which Recovery_LedTask reads as it loops, so a new pattern waits for
// the sleep in progress. Row 0 is the LED, while Recovery_PortGet counts from row 1.
struct PortRecord {
    const char* chip;
    unsigned line;
    int active;
    std::atomic<GpioLine*> handle;
};

PortRecord s_Ports[4] = {
    {"GPIOD", 2, 0, {nullptr}},  // status LED, output
    {"GPIOI", 5, 1, {nullptr}},  // board id bit 0
    {"GPIOI", 0, 1, {nullptr}},  // board id bit 1
    {"GPIOI", 4, 1, {nullptr}},  // board id bit 2
};

int s_BoardId = 0;
bool s_BoardIdRead = false;

std::atomic<uint32_t> s_HalfPeriodMs{500};
std::atomic<uint32_t> s_Blink{0};
pthread_t s_LedThread;
}  // namespace

void Recovery_PortInit(void)
{
    GpioChip_ForEach(
        [](GpioChip* chip, void*) {
            const char* label = GpioChip_Label(chip);
            for (int i = 0; i < 4; ++i) {
                PortRecord& r = s_Ports[i];
                if (std::strcmp(r.chip, label) != 0 || r.handle.load())
                    continue;
                r.handle.store(i == 0 ? GpioChip_RequestOutput(chip, r.line, "Port_Init", 0)
                                      : GpioChip_RequestInputPullUp(chip, r.line, "Port_Init"));
            }
        },
        nullptr);
}

void Recovery_PortSet(int index, int on)
{
    if (index != 0)
        return;
    GpioLine* l = s_Ports[0].handle.load();
    // With active at 0, on = 1 differs and gives level 0 (lit); on = 0 matches and gives level 1
    // (dark).
    if (l)
        GpioLine_Set(l, on == s_Ports[0].active ? 1 : 0);
}

int Recovery_PortGet(int index)
{
    if (index < 0 || index > 2)
        return 0;
    const PortRecord& r = s_Ports[index + 1];
    GpioLine* l = r.handle.load();
    if (!l)
        return 0;
    return GpioLine_Get(l) == r.active ? 1 : 0;
}

int Recovery_GetBoardId(void)
{
    if (!s_BoardIdRead) {
        // Each strap gives one bit: straps 0 and 2 active make 1 | 4 = 5.
        s_BoardId = Recovery_PortGet(0) | Recovery_PortGet(1) << 1 | Recovery_PortGet(2) << 2;
        s_BoardIdRead = true;
    }
    return s_BoardId;
}

void Recovery_PortReset(void)
{
    // The exchange empties each handle as its line is released, so a later Recovery_PortInit can
    // request it again.
    for (PortRecord& r : s_Ports)
        GpioLine_Release(r.handle.exchange(nullptr));
    s_BoardIdRead = false;
}

void Recovery_LedStart(void)
{
    // SIGINT stays with the main thread, whose wait on the link it ends.
    sigset_t block, old;
    // A new thread inherits the signal mask of its creator, so SIGINT is blocked before TaskCreate
    // and the old mask comes back after it.
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    TaskCreate(Recovery_LedTask, "LED", 0x4000, nullptr, 51, &s_LedThread);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void* Recovery_LedTask(void*)
{
    for (;;) {
        Recovery_LedOn();
        Clock_SleepMs(s_HalfPeriodMs.load(std::memory_order_relaxed));
        if (s_Blink.load(std::memory_order_relaxed))
            Recovery_LedOff();
        else
            Recovery_LedOn();
        Clock_SleepMs(s_HalfPeriodMs.load(std::memory_order_relaxed));
    }
    return nullptr;
}

void Recovery_LedBlink(unsigned ms)
{
    s_HalfPeriodMs.store(ms, std::memory_order_relaxed);
    s_Blink.store(1, std::memory_order_relaxed);
}

void Recovery_LedSteady(void)
{
    s_Blink.store(0, std::memory_order_relaxed);
}

void Recovery_LedOn(void)
{
    Recovery_PortSet(0, 1);
}

void Recovery_LedOff(void)
{
    Recovery_PortSet(0, 0);
}
