/*
 * Maps the board's signals to pins and drives them through the HAL. Callers name a port index, an
 * output or a line; the tables turn the last two into a port and a pin number, and an index out of
 * range is ignored. Pins are configured through Port_InitPin, because the port must be requested
 * and clocked first. Four pins appear in both the output and the line table, so a change to one
 * table must be made in the other.
 */
#include "panelfw/Core/port_pins.h"

namespace {

GPIO_TypeDef* const kPorts[kPortCount] = {GPIOA, GPIOB, GPIOC, GPIOD, GPIOE, GPIOF, GPIOG, GPIOH, GPIOI, GPIOZ};
// Entries follow the port index, so this table and kPorts must keep the same order.
const uint8_t kPortResource[kPortCount] = {0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x65};
constexpr uint32_t kGpioClass = 3;           // resource class of the GPIO ports
constexpr uintptr_t kGpioClockWord = 0x0520;  // a clock word per port from here

struct Pin {
    uint8_t port;
    uint8_t pin;
};
struct Output {
    Pin pin;
    uint8_t activeHigh;
};
// Indexed by the kOut values; a final 0 marks an output that is on when low.
const Output kOutputs[kOutCount] = {
    {{kPortF, 12}, 1}, {{kPortF, 11}, 1}, {{kPortF, 8}, 1}, {{kPortF, 3}, 1}, {{kPortC, 9}, 1},
    {{kPortA, 15}, 1}, {{kPortA, 13}, 1}, {{kPortC, 3}, 1}, {{kPortI, 6}, 1}, {{kPortD, 2}, 0},
};
const Pin kLines[kLineCount] = {
    {kPortH, 12}, {kPortF, 11}, {kPortF, 8}, {kPortA, 14}, {kPortF, 3}, {kPortC, 9}, {kPortH, 4}, {kPortC, 10},
};

struct Input {
    Pin pin;
    uint32_t pull;
};
// Power switch, external power, panel button, power status, footswitches 1
// to 4, identification bits, the reader of row 3.
const Input kInputs[] = {
    {{kPortC, 6}, GPIO_PULLUP},  {{kPortC, 4}, GPIO_PULLUP},  {{kPortB, 3}, GPIO_NOPULL},
    {{kPortF, 10}, GPIO_PULLUP}, {{kPortA, 7}, GPIO_PULLUP},  {{kPortG, 12}, GPIO_PULLUP},
    {{kPortG, 8}, GPIO_PULLUP},  {{kPortG, 5}, GPIO_PULLUP},  {{kPortF, 13}, GPIO_PULLUP},
    {{kPortF, 15}, GPIO_PULLUP}, {{kPortI, 8}, GPIO_PULLUP},
};

// Pins without a use, driven low.
const Pin kUnused[] = {
    {kPortA, 1},  {kPortB, 2},  {kPortB, 7},  {kPortB, 9},  {kPortB, 10}, {kPortB, 11}, {kPortB, 13},
    {kPortD, 1},  {kPortD, 8},  {kPortD, 9},  {kPortD, 13}, {kPortD, 15}, {kPortE, 8},  {kPortF, 5},
    {kPortF, 6},  {kPortF, 9},  {kPortG, 7},  {kPortG, 11}, {kPortG, 14}, {kPortG, 15}, {kPortH, 11},
};

// The tables hold pin numbers while the HAL takes masks: 12 becomes 0x1000.
uint16_t Mask(uint8_t pin)
{
    return static_cast<uint16_t>(1u << pin);
}

void MakeOutput(Pin p)
{
    const GPIO_InitTypeDef init = {Mask(p.pin), GPIO_MODE_OUTPUT_PP, GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0};
    Port_InitPin(p.port, &init);
}

}  // namespace

GPIO_TypeDef* Port_Base(uint32_t port)
{
    return port < kPortCount ? kPorts[port] : nullptr;
}

void Port_InitPin(uint32_t port, const GPIO_InitTypeDef* init)
{
    if (port >= kPortCount || !init)
        return;
    ResMgr_Request(kGpioClass, kPortResource[port]);
    // One 32-bit clock word per port: port 2 uses 0x0520 + 8 = 0x0528. Without its clock the port
    // would ignore the set-up that follows.
    HAL_RCC_EnableClock(kRccBase + kGpioClockWord + 4 * port, 0x2u);
    HAL_GPIO_Init(kPorts[port], init);
}

void Port_DeInitPin(uint32_t port, uint32_t pins)
{
    if (port < kPortCount)
        HAL_GPIO_DeInit(kPorts[port], pins);
}

void Port_WritePin(uint32_t port, uint32_t pins, uint32_t level)
{
    if (port < kPortCount)
        HAL_GPIO_WritePin(kPorts[port], static_cast<uint16_t>(pins), level ? GPIO_PIN_SET : GPIO_PIN_RESET);
}

uint32_t Port_ReadPin(uint32_t port, uint32_t pin)
{
    if (port >= kPortCount)
        return 0;
    return HAL_GPIO_ReadPin(kPorts[port], static_cast<uint16_t>(pin)) == GPIO_PIN_SET ? 1u : 0u;
}

void Port_SetOutput(uint32_t index, uint32_t on)
{
    if (index >= kOutCount)
        return;
    const Output& o = kOutputs[index];
    // Equality handles both polarities: with activeHigh 0, on gives low and off gives high.
    const uint32_t high = (on ? 1u : 0u) == o.activeHigh;
    Port_WritePin(o.pin.port, Mask(o.pin.pin), high);
}

void Port_WriteLine(PortLine line, uint32_t level)
{
    if (line < kLineCount)
        Port_WritePin(kLines[line].port, Mask(kLines[line].pin), level);
}

void Port_InitPins(void)
{
    for (const Input& in : kInputs) {
        const GPIO_InitTypeDef init = {Mask(in.pin.pin), GPIO_MODE_INPUT, in.pull, GPIO_SPEED_FREQ_LOW, 0};
        Port_InitPin(in.pin.port, &init);
    }
    // Switchable outputs start off (the LED supply keeps the level its
    // driver gave it); the panel lines belong to the SPI set-up.
    for (uint32_t i = 0; i < kOutCount; i++) {
        if (i == kOutPanel0Dc || i == kOutPanel0Reset || i == kOutPanel1Dc || i == kOutPanel1Reset)
            continue;
        // The off level is written before the pin becomes an output, so it does not start at the
        // wrong level. The input loop above has already clocked the ports of these outputs, so the
        // write takes effect.
        if (i != kOutLedSupply)
            Port_SetOutput(i, 0);
        MakeOutput(kOutputs[i].pin);
    }
    MakeOutput(kLines[kLineTouch0Reset]);
    MakeOutput(kLines[kLineTouch1Reset]);
    for (const Pin& p : kUnused) {
        Port_WritePin(p.port, Mask(p.pin), 0);
        MakeOutput(p);
    }
}

void Port_InitIdPinsAsOutputs(void)
{
    MakeOutput(Pin{kPortF, 13});
    MakeOutput(Pin{kPortF, 15});
}
