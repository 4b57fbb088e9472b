// GPIO port: the board's fixed line table over the GPIO seam.
#include "fxcore/core/base/port.h"

#include "platform/gpio/gpio_port.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// polarity is the physical level that stands for logical 1, so a row with 0 is active low.
struct PortRow {
    const char* chip;
    unsigned offset;
    int polarity;
};

constexpr int kOutputs = 9;
constexpr int kInputs = 6;

const PortRow kOut[kOutputs] = {
    {"GPIOD", 2, 1}, {"GPIOB", 1, 1}, {"GPIOE", 9, 1},  {"GPIOA", 2, 1}, {"GPIOF", 1, 1},
    {"GPIOD", 14, 1}, {"GPIOD", 12, 0}, {"GPIOB", 12, 0}, {"GPIOB", 5, 1},
};

const PortRow kIn[kInputs] = {
    {"GPIOI", 5, 1}, {"GPIOI", 0, 1}, {"GPIOI", 4, 1}, {"GPIOB", 6, 0}, {"GPIOC", 0, 0}, {"GPIOZ", 3, 0},
};

// One slot for each table row, null until the line is requested and again after Port_Close.
// Port_Set ignores a null slot and Port_Get reads it as 0.
std::atomic<GpioLine*> s_Out[kOutputs];
std::atomic<GpioLine*> s_In[kInputs];

// Runs once for each chip that Port_Init walks over and takes the rows with that chip's label. A
// filled slot is skipped, so calling Port_Init again requests just the lines that are still
// absent.
void RequestRows(GpioChip* chip)
{
    const char* label = GpioChip_Label(chip);
    for (int i = 0; i < kOutputs; ++i) {
        if (std::strcmp(kOut[i].chip, label) != 0 || s_Out[i].load())
            continue;
        s_Out[i].store(GpioChip_RequestOutput(chip, kOut[i].offset, "Port_Init", 0));
    }
    for (int i = 0; i < kInputs; ++i) {
        if (std::strcmp(kIn[i].chip, label) != 0 || s_In[i].load())
            continue;
        GpioLine* line = GpioChip_RequestInputPullUp(chip, kIn[i].offset, "Port_Init_In");
        if (!line)
            std::printf("[PORT] ID Pin ERROR: Failed Port[%d] on %s pin %d (Reason: %s)\n", i, label,
                        static_cast<int>(kIn[i].offset), std::strerror(errno));
        // A failed request stores null, which leaves the input open to a later Port_Init.
        s_In[i].store(line);
    }
}

}  // namespace

void Port_Init(void)
{
    GpioChip_ForEach([](GpioChip* chip, void*) { RequestRows(chip); }, nullptr);
}

void Port_Set(int line, int value)
{
    if (line < 0 || line >= kOutputs)
        return;
    GpioLine* l = s_Out[line].load();
    if (!l)
        return;
    // Any non-zero value counts as 1 before the polarity is applied: Port_Set(6, 5) gives on = 1
    // and, with polarity 0, drives the line to 0.
    const int on = value ? 1 : 0;
    GpioLine_Set(l, kOut[line].polarity ? on : !on);
}

int Port_Get(int line)
{
    if (line < 0 || line >= kInputs)
        return 0;
    GpioLine* l = s_In[line].load();
    if (!l)
        return 0;
    int level = GpioLine_Get(l);
    if (level < 0)
        level = 0;
    // Input 3 has polarity 0, so level 0 reads as 1 and level 1 as 0.
    return level == kIn[line].polarity ? 1 : 0;
}

void Port_Close(void)
{
    // The exchange empties the slot as its line is handed over, so a second close cannot release
    // the same line twice.
    for (auto& l : s_Out)
        GpioLine_Release(l.exchange(nullptr));
    for (auto& l : s_In)
        GpioLine_Release(l.exchange(nullptr));
}
