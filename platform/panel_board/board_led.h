#pragma once
// The two single-wire RGB LED chains: a DMA frame of PWM compare values (15 a
// 0 bit, 30 a 1 bit, 24 bits an LED, green, red, blue, most significant bit
// first, then a closing 0) is decoded into the LEDs' colours; a change is
// logged (var/log/panel_led.log), a value out of the code an error.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kBoardLedChainA = 4;  // footswitch LEDs (timer 4)
constexpr int kBoardLedChainB = 7;  // the bar (timer 5)

void BoardLed_Reset(void);
// Decodes one frame of chain 0 (A) or 1 (B). 0, or -1 for a malformed frame
// (logged, nothing changes).
int BoardLed_Frame(int chain, const uint8_t* data, size_t size);
// 0xRRGGBB of LED i of the chain.
uint32_t BoardLed_Colour(int chain, int i);
uint32_t BoardLed_Errors(void);
// "A0=#RRGGBB ... B6=#RRGGBB".
std::string BoardLed_Text(void);
