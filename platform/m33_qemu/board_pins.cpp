// The panel board's pins and its two LCD controllers on qemu's board. An
// output reads its level, an input its pull-up (the panel button PB3, active
// low, rests high; nothing drives the other inputs); the bytes of the
// panels' SPI transmits drive the controllers (column and row address set,
// memory write, sleep and display switch), whose pictures are framebuffers in
// RAM at 0x80F00000 (qemu's monitor reads them out). A DMA transmit
// completes at once. The converters read a board at rest: battery charged,
// nothing on the control input, the level knobs at their middle, panel ids 0.
#include "platform/m33_qemu/board_pins.h"

#include "platform/stm32hal/stm32hal.h"

#include <cstring>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kPorts = 10;  // A..I, Z

struct Pin {
    int port, pin;
};
// Panel 0: CS PH12, D/C PF11, reset PF8; panel 1: CS PA14, D/C PF3, reset PC9.
constexpr Pin kCs[2] = {{7, 12}, {0, 14}};
constexpr Pin kDc[2] = {{5, 11}, {5, 3}};
constexpr Pin kReset[2] = {{5, 8}, {2, 9}};

struct Controller {
    uint8_t cmd;
    uint8_t params[4];
    int nparams;
    int xs, xe, ys, ye, x, y;
    bool lowNext;
    uint8_t hi;
};

uint16_t s_Out[kPorts];
uint16_t s_Output[kPorts];  // pins in an output mode
uint16_t s_PullUp[kPorts];
uint16_t s_Driven[kPorts];  // inputs held by a control command
uint16_t s_DriveLevel[kPorts];
constexpr Pin kPanelButton = {1, 3};
Controller s_Lcd[2];
// Both pictures, 240 rows of 320 RGB565 values each.
__attribute__((section(".board_frames"), used)) uint16_t s_Frames[2][kHeight][kWidth];

// Raw 10-bit readings per converter and channel.
uint32_t Reading(int converter, uint32_t channel)
{
    constexpr uint32_t kPanelId0 = 300;  // the id divider's reading of id 0
    if (converter == 0)
        return channel == 1 ? 900 : channel == 4 ? 512 : channel == 10 ? kPanelId0 : 0;
    return channel == 8 ? kPanelId0 : channel == 16 ? 512 : 0;
}

int Port(const GPIO_TypeDef* g)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(g);
    if (a == reinterpret_cast<uintptr_t>(GPIOZ))
        return 9;
    const uintptr_t i = (a - reinterpret_cast<uintptr_t>(GPIOA)) / 0x10000u;
    return i < 9 ? static_cast<int>(i) : -1;
}

bool High(Pin p)
{
    return (s_Out[p.port] >> p.pin) & 1u;
}

void Reset(Controller& c)
{
    std::memset(&c, 0, sizeof c);
    c.xe = kWidth - 1;
    c.ye = kHeight - 1;
}

void Command(Controller& c, uint8_t b)
{
    c.cmd = b;
    c.nparams = 0;
    c.lowNext = false;
    if (b == 0x2C) {
        c.x = c.xs;
        c.y = c.ys;
    }
}

void Pixel(int p, Controller& c, uint16_t v)
{
    if (c.x >= 0 && c.x < kWidth && c.y >= 0 && c.y < kHeight)
        s_Frames[p][c.y][c.x] = v;
    if (++c.x <= c.xe)
        return;
    c.x = c.xs;
    if (++c.y > c.ye)
        c.y = c.ys;
}

void Param(Controller& c, uint8_t b)
{
    if (c.nparams < 4)
        c.params[c.nparams] = b;
    if (++c.nparams != 4 || (c.cmd != 0x2A && c.cmd != 0x2B))
        return;
    const int from = c.params[0] << 8 | c.params[1];
    const int to = c.params[2] << 8 | c.params[3];
    (c.cmd == 0x2A ? c.xs : c.ys) = from;
    (c.cmd == 0x2A ? c.xe : c.ye) = to;
}

void Bytes(const SPI_HandleTypeDef* h, const uint8_t* data, uint16_t size)
{
    const int p = h->Instance == SPI1 ? 0 : h->Instance == SPI2 ? 1 : -1;
    if (p < 0 || !data)
        return;
    Controller& c = s_Lcd[p];
    if (!High(kReset[p])) {
        Reset(c);
        return;
    }
    if (High(kCs[p]))
        return;  // not selected
    const bool data_ = High(kDc[p]);
    for (uint16_t i = 0; i < size; i++) {
        const uint8_t b = data[i];
        if (!data_) {
            Command(c, b);
        } else if (c.cmd != 0x2C) {
            Param(c, b);
        } else if (!c.lowNext) {
            c.hi = b;
            c.lowNext = true;
        } else {
            c.lowNext = false;
            Pixel(p, c, static_cast<uint16_t>(c.hi << 8 | b));
        }
    }
}

}  // namespace

void HAL_GPIO_Init(GPIO_TypeDef* g, const GPIO_InitTypeDef* init)
{
    const int port = Port(g);
    if (port < 0 || !init)
        return;
    const uint16_t pins = static_cast<uint16_t>(init->Pin);
    const bool output = (init->Mode & 0x3u) == GPIO_MODE_OUTPUT_PP;
    s_Output[port] = static_cast<uint16_t>(output ? s_Output[port] | pins : s_Output[port] & ~pins);
    s_PullUp[port] =
        static_cast<uint16_t>(init->Pull == GPIO_PULLUP ? s_PullUp[port] | pins : s_PullUp[port] & ~pins);
}

void HAL_GPIO_DeInit(GPIO_TypeDef* g, uint32_t pins)
{
    const int port = Port(g);
    if (port >= 0) {
        s_Output[port] &= static_cast<uint16_t>(~pins);
        s_PullUp[port] &= static_cast<uint16_t>(~pins);
    }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* g, uint16_t pins)
{
    const int port = Port(g);
    if (port < 0)
        return GPIO_PIN_RESET;
    uint16_t level = static_cast<uint16_t>((s_Out[port] & s_Output[port]) | (s_PullUp[port] & ~s_Output[port]));
    if (port == kPanelButton.port && !(s_Output[port] & (1u << kPanelButton.pin)))
        level |= static_cast<uint16_t>(1u << kPanelButton.pin);
    const uint16_t held = static_cast<uint16_t>(s_Driven[port] & ~s_Output[port]);
    level = static_cast<uint16_t>((level & ~held) | (s_DriveLevel[port] & held));
    return (level & pins) ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* g, uint16_t pins, GPIO_PinState level)
{
    const int port = Port(g);
    if (port < 0)
        return;
    if (level == GPIO_PIN_SET)
        s_Out[port] |= pins;
    else
        s_Out[port] &= static_cast<uint16_t>(~pins);
}

void HAL_GPIO_TogglePin(GPIO_TypeDef* g, uint16_t pins)
{
    const int port = Port(g);
    if (port >= 0)
        s_Out[port] ^= pins;
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* h, const uint8_t* data, uint16_t size, uint32_t)
{
    Bytes(h, data, size);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_SPI_Transmit_DMA(SPI_HandleTypeDef* h, const uint8_t* data, uint16_t size)
{
    Bytes(h, data, size);
    HAL_SPI_TxCpltCallback(h);
    return HAL_OK;
}

uint32_t HAL_ADC_GetValue(const ADC_HandleTypeDef* h)
{
    if (!h)
        return 0;
    const int c = h->Instance == ADC1 ? 0 : h->Instance == ADC2 ? 1 : -1;
    return c < 0 ? 0 : Reading(c, h->Channel);
}

void BoardPins_Drive(int port, int pin, int level)
{
    if (port < 0 || port >= kPorts || pin < 0 || pin > 15)
        return;
    const uint16_t bit = static_cast<uint16_t>(1u << pin);
    s_Driven[port] = static_cast<uint16_t>(level < 0 ? s_Driven[port] & ~bit : s_Driven[port] | bit);
    s_DriveLevel[port] = static_cast<uint16_t>(level > 0 ? s_DriveLevel[port] | bit : s_DriveLevel[port] & ~bit);
}
