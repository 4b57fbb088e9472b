// The control commands of qemu's board: lines appended to panel.ctl in qemu's
// folder, read every 20 ms from qemu's timer 0 through semihosting. "press
// NAME..." and "release NAME..." hold the inputs of the power switch, the
// panel button, the footswitches fsw1..fsw4, USB power and the power status
// line at their active level or let them go, as on this computer's board.
#include "platform/freertos/cmsis.h"
#include "platform/m33_qemu/board_irq.h"
#include "platform/m33_qemu/board_pins.h"
#include "platform/m33_qemu/semihost.h"

#include <cstring>

namespace {

constexpr uintptr_t kTimer0 = 0x40000000u;  // CMSDK APB timer
constexpr uintptr_t kCtrl = 0x0, kReload = 0x8, kIntClear = 0xC;
constexpr uint32_t kTimerLine = 3;
constexpr uint32_t kCoreHz = 20000000u;
constexpr uint32_t kPollHz = 50;

struct Input {
    const char* name;
    int port, pin, active;
};
const Input kInputs[] = {{"power", 2, 6, 1}, {"button", 1, 3, 0}, {"fsw1", 0, 7, 0}, {"fsw2", 6, 12, 0},
                         {"fsw3", 6, 8, 0},  {"fsw4", 6, 5, 0},   {"usb", 2, 4, 0},  {"pwrstat", 5, 10, 0}};

int s_File = -1;
char s_Line[96];
size_t s_Len = 0;

volatile uint32_t* Timer(uintptr_t off)
{
    return reinterpret_cast<volatile uint32_t*>(kTimer0 + off);
}

// The next word of the line at *at (null at its end); the word ends with 0.
char* Word(char** at)
{
    char* p = *at;
    while (*p == ' ' || *p == '\t')
        p++;
    if (!*p)
        return nullptr;
    char* w = p;
    while (*p && *p != ' ' && *p != '\t')
        p++;
    if (*p)
        *p++ = 0;
    *at = p;
    return w;
}

void Run(char* line)
{
    const char* verb = Word(&line);
    if (!verb)
        return;
    const bool press = !std::strcmp(verb, "press");
    if (!press && std::strcmp(verb, "release"))
        return;
    for (const char* name; (name = Word(&line));) {
        for (const Input& in : kInputs) {
            if (!std::strcmp(name, in.name))
                BoardPins_Drive(in.port, in.pin, press ? in.active : !in.active);
        }
    }
}

void Poll(void)
{
    *Timer(kIntClear) = 1;
    char buf[64];
    int n;
    while (s_File >= 0 && (n = Semihost_Read(s_File, buf, sizeof buf)) > 0) {
        for (int i = 0; i < n; i++) {
            if (buf[i] == '\n') {
                s_Line[s_Len] = 0;
                Run(s_Line);
                s_Len = 0;
            } else if (s_Len < sizeof s_Line - 1) {
                s_Line[s_Len++] = buf[i];
            }
        }
    }
}

__attribute__((constructor)) void Start(void)
{
    s_File = Semihost_OpenRead("panel.ctl");
    if (s_File < 0)
        return;  // no control file: the inputs stay at rest
    BoardIrq_Set(kTimerLine, Poll);
    NVIC_SetPriority(static_cast<IRQn_Type>(kTimerLine), 6);
    NVIC_EnableIRQ(static_cast<IRQn_Type>(kTimerLine));
    *Timer(kReload) = kCoreHz / kPollHz;
    *Timer(kCtrl) = 0x9;  // enable, interrupt
}

}  // namespace
