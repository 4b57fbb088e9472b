/*
 * Models the board's GPIO pins as a table in which a pin's level is worked out from its mode,
 * output latch, outside drive and pull. Configure, Write and Drive each change one of these and
 * then run Update, which compares the result with the last level seen, logs output changes and
 * latches interrupt edges. A latched edge raises a kernel interrupt unless its line is masked, and
 * waits until BoardGpio_TakeExti collects it. BoardGpio_Reset has to run first: in a zeroed table
 * every pin would count as driven low from outside.
 */
#include "platform/panel_board/board_gpio.h"

#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_board.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The firmware sets out and the outside world sets drive; both are kept side by side, so changing
// the mode or letting go of the pin brings the other one back into effect.
struct Pin {
    uint32_t mode;
    uint32_t pull;
    int out;
    int drive;
    int level;  // last level seen (edges)
};

Pin s_Pins[kBoardGpioPorts][16];
// Indexed by pin number alone, so pins with the same number on different ports share one line's
// pending bits and mask.
uint32_t s_ExtiPending[16];
bool s_ExtiMasked[16];
const char kPortNames[] = "ABCDEFGHIZ";
// Same order as kPortNames, because one port index is used for both: index 9 is Z.
const uintptr_t kPortBase[kBoardGpioPorts] = {0x44240000, 0x44250000, 0x44260000, 0x44270000, 0x44280000,
                                              0x44290000, 0x442A0000, 0x442B0000, 0x442C0000, 0x46200000};

const char* ModeName(uint32_t mode)
{
    // Tested first because the interrupt modes carry further bits that match no case below and
    // would read as analog.
    if (mode & 0x10000000u)
        return "exti";
    switch (mode) {
    case GPIO_MODE_INPUT: return "in";
    case GPIO_MODE_OUTPUT_PP: return "out";
    case GPIO_MODE_OUTPUT_OD: return "out-od";
    case GPIO_MODE_AF_PP: return "af";
    case GPIO_MODE_AF_OD: return "af-od";
    default: return "analog";
    }
}

// Lines without a kernel interrupt give -1; their edges are still latched but raise nothing.
int ExtiIrq(int line)
{
    return line == 8 ? 23 : line == 9 ? 24 : -1;
}

// The order is the rule: a push-pull output ignores the outside, an open-drain low beats it, then
// outside drive beats the pull. A floating pin without pull-up reads 0.
int Level(const Pin& p)
{
    // The low two bits are the same for push-pull and open-drain outputs; bit 0x10 tells them
    // apart.
    const uint32_t kind = p.mode & 0x3;
    if (kind == GPIO_MODE_OUTPUT_PP && !(p.mode & 0x10))
        return p.out;
    if (kind == GPIO_MODE_OUTPUT_PP && p.out == 0)
        return 0;  // open drain pulling low
    if (p.drive != kBoardGpioNone)
        return p.drive;
    if (p.pull == GPIO_PULLUP)
        return 1;
    return 0;
}

void Update(int port, int pin)
{
    Pin& p = s_Pins[port][pin];
    const int now = Level(p);
    if (now == p.level)
        return;
    const int was = p.level;
    p.level = now;
    if ((p.mode & 0x3) == GPIO_MODE_OUTPUT_PP)
        PanelBoard_Log("panel_gpio", "%s %d", BoardGpio_Name(port, pin).c_str(), now);
    // A level of -1 means none was known yet, so leaving it is no edge.
    if ((p.mode & 0x10000000u) && was >= 0) {
        const bool rising = now == 1;
        const uint32_t edge = (p.mode >> 20) & 0x3;  // 1 rising, 2 falling, 3 both
        if ((rising && (edge & 1)) || (!rising && (edge & 2))) {
            // Latched before the mask is looked at, so an edge on a masked line is kept for
            // BoardGpio_MaskExti to raise later.
            s_ExtiPending[pin] |= rising ? 1u : 2u;
            if (!s_ExtiMasked[pin] && ExtiIrq(pin) >= 0)
                SimKernel_RaiseIrq(static_cast<uint32_t>(ExtiIrq(pin)));
        }
    }
}

}  // namespace

void BoardGpio_Reset(void)
{
    for (auto& port : s_Pins) {
        for (Pin& p : port)
            p = Pin{GPIO_MODE_ANALOG, GPIO_NOPULL, 0, kBoardGpioNone, -1};
    }
    std::memset(s_ExtiPending, 0, sizeof s_ExtiPending);
    std::memset(s_ExtiMasked, 0, sizeof s_ExtiMasked);
    // At rest the inputs read inactive: the power switch (PC6, active high)
    // low, the panel button (PB3, no pull, active low) high.
    s_Pins[2][6].drive = 0;
    s_Pins[1][3].drive = 1;
    // Levels are set directly rather than through Update, so a reset logs nothing and latches no
    // edges.
    for (int port = 0; port < static_cast<int>(kBoardGpioPorts); port++) {
        for (int pin = 0; pin < 16; pin++)
            s_Pins[port][pin].level = Level(s_Pins[port][pin]);
    }
}

int BoardGpio_PortOf(uintptr_t base)
{
    for (uint32_t i = 0; i < kBoardGpioPorts; i++) {
        if (kPortBase[i] == base)
            return static_cast<int>(i);
    }
    return -1;
}

void BoardGpio_Configure(int port, uint32_t pins, uint32_t mode, uint32_t pull)
{
    if (port < 0 || port >= static_cast<int>(kBoardGpioPorts))
        return;
    for (int pin = 0; pin < 16; pin++) {
        if (pins & (1u << pin)) {
            Pin& p = s_Pins[port][pin];
            if (p.mode != mode || p.pull != pull)
                PanelBoard_Log("panel_gpio", "%s %s%s", BoardGpio_Name(port, pin).c_str(), ModeName(mode),
                               pull == GPIO_PULLUP ? " pull-up" : pull == GPIO_PULLDOWN ? " pull-down" : "");
            // Both are stored before Update, so a level change caused by the new setup is judged
            // by the new mode: an undriven pin at 0 set to rising edge with pull-up goes to 1 and
            // latches a rising edge.
            p.mode = mode;
            p.pull = pull;
            Update(port, pin);
        }
    }
}

void BoardGpio_Write(int port, uint32_t pins, int level)
{
    if (port < 0 || port >= static_cast<int>(kBoardGpioPorts))
        return;
    for (int pin = 0; pin < 16; pin++) {
        if (pins & (1u << pin)) {
            // Stored in whatever mode the pin is, so a level written beforehand appears once the
            // pin becomes an output.
            s_Pins[port][pin].out = level ? 1 : 0;
            Update(port, pin);
        }
    }
}

int BoardGpio_Read(int port, int pin)
{
    if (port < 0 || port >= static_cast<int>(kBoardGpioPorts) || pin < 0 || pin > 15)
        return 0;
    return Level(s_Pins[port][pin]);
}

void BoardGpio_Drive(int port, int pin, int level)
{
    if (port < 0 || port >= static_cast<int>(kBoardGpioPorts) || pin < 0 || pin > 15)
        return;
    s_Pins[port][pin].drive = level;
    Update(port, pin);
}

int BoardGpio_Parse(const char* name, int* port, int* pin)
{
    // The check for a missing port letter is needed because strchr would find the terminating zero
    // of kPortNames and take it for a port.
    if (!name || name[0] != 'P' || !name[1])
        return -1;
    const char* at = std::strchr(kPortNames, name[1]);
    if (!at)
        return -1;
    char* end = nullptr;
    const long n = std::strtol(name + 2, &end, 10);
    // The number must fill the rest of the name: "PZ15" gives port 9, pin 15, while "PA", "PA16"
    // and "PA7x" fail and leave the results untouched.
    if (end == name + 2 || *end || n < 0 || n > 15)
        return -1;
    *port = static_cast<int>(at - kPortNames);
    *pin = static_cast<int>(n);
    return 0;
}

// The port is not checked here, so callers pass 0 to 9.
std::string BoardGpio_Name(int port, int pin)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "P%c%d", kPortNames[port], pin);
    return buf;
}

uint32_t BoardGpio_TakeExti(int line)
{
    if (line < 0 || line > 15)
        return 0;
    const uint32_t v = s_ExtiPending[line];
    s_ExtiPending[line] = 0;
    return v;
}

void BoardGpio_MaskExti(int line, bool masked)
{
    if (line < 0 || line > 15)
        return;
    s_ExtiMasked[line] = masked;
    // Edges that came while the line was masked raise their interrupt now, once for all of them.
    if (!masked && s_ExtiPending[line] && ExtiIrq(line) >= 0)
        SimKernel_RaiseIrq(static_cast<uint32_t>(ExtiIrq(line)));
}
