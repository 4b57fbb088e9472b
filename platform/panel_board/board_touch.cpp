#include "platform/panel_board/board_touch.h"

#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/panel_board.h"

#include <cstring>

namespace {

struct Touch {
    uint8_t regs[256];
    uint8_t pointer;
    bool touched;
    bool unread;      // the point registers hold a touch the firmware has not read yet
    bool liftHeld;    // lifted while unread: shown at the next read
    uint64_t repeat;  // event of the next 10 ms pulse
    uint32_t tapMs;   // a tap's hold, counted again from its first read
    uint64_t lift;    // event of the tap's lift
    uint64_t readUs;  // board time the firmware read the point shown (0: unread)
};

Touch s_Touch[2];
int s_InjectKind[2];
int s_InjectLeft[2];

// -1 / -2 when an injected failure takes this transfer.
int Injected(int bus)
{
    if (s_InjectLeft[bus] <= 0)
        return 0;
    s_InjectLeft[bus]--;
    PanelBoard_Log("panel_touch", "touch%d %s", bus, s_InjectKind[bus] == kBoardTouchNack ? "nack" : "silent");
    return s_InjectKind[bus] == kBoardTouchNack ? -1 : -2;
}
// Interrupt pins: panel 0 PH9, panel 1 PC8.
const int kIntPort[2] = {7, 2};
const int kIntPin[2] = {9, 8};

void PulseEnd(void* p)
{
    const int panel = static_cast<int>(reinterpret_cast<uintptr_t>(p));
    BoardGpio_Drive(kIntPort[panel], kIntPin[panel], 1);
}

void Pulse(int panel)
{
    // Low for 100 µs: a falling edge.
    BoardGpio_Drive(kIntPort[panel], kIntPin[panel], 0);
    SimKernel_At(SimKernel_NowUs() + 100, PulseEnd, reinterpret_cast<void*>(static_cast<uintptr_t>(panel)));
}

void Repeat(void* p)
{
    const int panel = static_cast<int>(reinterpret_cast<uintptr_t>(p));
    Touch& t = s_Touch[panel];
    t.repeat = 0;
    if (!t.touched)
        return;
    Pulse(panel);
    t.repeat = SimKernel_At(SimKernel_NowUs() + 10000, Repeat, p);
}

void ShowLift(int panel)
{
    Touch& t = s_Touch[panel];
    std::memset(t.regs + 2, 0, 5);
    PanelBoard_Log("panel_touch", "lift%d shown", panel);
    Pulse(panel);
}

void TapLift(void* p)
{
    const int panel = static_cast<int>(reinterpret_cast<uintptr_t>(p));
    s_Touch[panel].lift = 0;
    s_Touch[panel].tapMs = 0;
    BoardTouch_Untouch(panel);
}

void ScheduleLift(int panel, uint32_t ms)
{
    Touch& t = s_Touch[panel];
    if (t.lift)
        SimKernel_Cancel(t.lift);
    t.lift = SimKernel_At(SimKernel_NowUs() + uint64_t(ms) * 1000, TapLift, reinterpret_cast<void*>(uintptr_t(panel)));
}

// The firmware read the point registers: a held lift shows now, a tap's
// hold starts again from here.
void PointRead(int panel)
{
    Touch& t = s_Touch[panel];
    if (!t.unread)
        return;
    t.unread = false;
    t.readUs = SimKernel_NowUs();
    if (t.tapMs)
        ScheduleLift(panel, t.tapMs);
    if (t.liftHeld) {
        t.liftHeld = false;
        ShowLift(panel);
    }
}

void CancelLift(Touch& t)
{
    if (t.lift)
        SimKernel_Cancel(t.lift);
    t.lift = 0;
    t.tapMs = 0;
}

}  // namespace

void BoardTouch_Reset(void)
{
    std::memset(s_Touch, 0, sizeof s_Touch);
    s_InjectLeft[0] = s_InjectLeft[1] = 0;
    for (int p = 0; p < 2; p++)
        BoardGpio_Drive(kIntPort[p], kIntPin[p], 1);
}

int BoardTouch_Write(int bus, uint8_t addr, const uint8_t* data, size_t size)
{
    if (bus < 0 || bus > 1 || addr != kBoardTouchAddress)
        return -1;
    if (const int f = Injected(bus))
        return f;
    Touch& t = s_Touch[bus];
    if (size == 0)
        return 0;
    t.pointer = data[0];
    for (size_t i = 1; i < size; i++) {
        t.regs[t.pointer] = data[i];
        if (t.pointer == 0xA4)
            PanelBoard_Log("panel_touch", "touch%d mode %u", bus, data[i]);
        t.pointer++;
    }
    return 0;
}

int BoardTouch_Read(int bus, uint8_t addr, uint8_t* data, size_t size)
{
    if (bus < 0 || bus > 1 || addr != kBoardTouchAddress)
        return -1;
    if (const int f = Injected(bus))
        return f;
    Touch& t = s_Touch[bus];
    for (size_t i = 0; i < size; i++)
        data[i] = t.regs[static_cast<uint8_t>(t.pointer + i)];
    if (t.pointer <= 2 && t.pointer + size > 2)
        PointRead(bus);
    return 0;
}

void BoardTouch_Touch(int panel, int x, int y)
{
    if (panel < 0 || panel > 1)
        return;
    Touch& t = s_Touch[panel];
    // First coordinate: 239 - y; second: x (12 bits each, high nibble first).
    const int first = 239 - y, second = x;
    t.regs[2] = 1;
    t.regs[3] = static_cast<uint8_t>((first >> 8) & 0x0F);
    t.regs[4] = static_cast<uint8_t>(first & 0xFF);
    t.regs[5] = static_cast<uint8_t>((second >> 8) & 0x0F);
    t.regs[6] = static_cast<uint8_t>(second & 0xFF);
    t.touched = true;
    t.unread = true;
    t.readUs = 0;
    t.liftHeld = false;
    PanelBoard_Log("panel_touch", "touch%d %d %d", panel, x, y);
    Pulse(panel);
    if (t.repeat)
        SimKernel_Cancel(t.repeat);
    t.repeat = SimKernel_At(SimKernel_NowUs() + 10000, Repeat, reinterpret_cast<void*>(static_cast<uintptr_t>(panel)));
}

void BoardTouch_Untouch(int panel)
{
    if (panel < 0 || panel > 1)
        return;
    Touch& t = s_Touch[panel];
    CancelLift(t);
    t.touched = false;
    if (t.repeat)
        SimKernel_Cancel(t.repeat);
    t.repeat = 0;
    PanelBoard_Log("panel_touch", "untouch%d", panel);
    if (t.unread) {
        // the touch stays in the registers, its interrupt pending, until read
        t.liftHeld = true;
        return;
    }
    ShowLift(panel);
}

void BoardTouch_Tap(int panel, int x, int y, uint32_t ms)
{
    if (panel < 0 || panel > 1)
        return;
    if (s_Touch[panel].lift)
        BoardTouch_Untouch(panel);  // the tap before ends first
    BoardTouch_Touch(panel, x, y);
    s_Touch[panel].tapMs = ms;
    ScheduleLift(panel, ms);
}

uint64_t BoardTouch_ReadAtUs(int panel)
{
    return panel >= 0 && panel <= 1 && s_Touch[panel].touched ? s_Touch[panel].readUs : 0;
}

uint8_t BoardTouch_Register(int panel, uint8_t reg)
{
    return panel >= 0 && panel <= 1 ? s_Touch[panel].regs[reg] : 0;
}

void BoardTouch_Inject(int bus, int kind, int count)
{
    if (bus < 0 || bus > 1)
        return;
    s_InjectKind[bus] = kind;
    s_InjectLeft[bus] = count;
}
