#pragma once
// GPIO ports A to I and Z of the board: each pin's mode, pull, output level
// and what the outside world drives on it (buttons, footswitches). Outputs
// are logged on change (var/log/panel_gpio.log). External interrupt lines 8
// and 9 raise lines 23 and 24.
#include <cstdint>
#include <string>

constexpr uint32_t kBoardGpioPorts = 10;  // A..I, Z
constexpr int kBoardGpioNone = -1;

void BoardGpio_Reset(void);
// Port index (0..9) of a register block address, or -1.
int BoardGpio_PortOf(uintptr_t base);
void BoardGpio_Configure(int port, uint32_t pins, uint32_t mode, uint32_t pull);
void BoardGpio_Write(int port, uint32_t pins, int level);
int BoardGpio_Read(int port, int pin);
// Drives a pin from outside (0, 1) or lets it go (kBoardGpioNone).
void BoardGpio_Drive(int port, int pin, int level);
// "PA7" → port 0, pin 7. 0 or -1.
int BoardGpio_Parse(const char* name, int* port, int* pin);
std::string BoardGpio_Name(int port, int pin);
// Pending edges of external interrupt line n (pin number n): bit 0 rising,
// bit 1 falling; taken clears them.
uint32_t BoardGpio_TakeExti(int line);
void BoardGpio_MaskExti(int line, bool masked);
