#pragma once
// The two LCD panels (320 x 240, RGB565, high byte first) behind their SPI
// buses: chip select, data/command and reset come from the GPIO model.
// Column and row address set, memory write, sleep, display and inversion
// switch act; everything else is only logged (var/log/panel_lcd.log).
#include <cstddef>
#include <cstdint>

constexpr int kBoardLcdWidth = 320;
constexpr int kBoardLcdHeight = 240;

void BoardLcd_Reset(void);
// Bytes clocked into panel p's controller.
void BoardLcd_Bytes(int panel, const uint8_t* data, size_t size);
// Pixel (x, y) of panel p as RGB565.
uint16_t BoardLcd_Pixel(int panel, int x, int y);
bool BoardLcd_DisplayOn(int panel);
// Panel p's picture, 240 rows of 320 RGB565 values (null for another p).
const uint16_t* BoardLcd_Frame(int panel);
// Writes panel p's picture as a PNG. 0 or -1.
int BoardLcd_SavePng(int panel, const char* path);
// Tests: the next DMA transfer to panel p ends with an overrun in the
// controller's status; DMA completions of panel p are withheld (on) or not.
void BoardLcd_InjectOverrun(int panel);
uint32_t BoardLcd_TakeInjectedStatus(int panel);
void BoardLcd_WithholdDma(int panel, bool on);
bool BoardLcd_DmaWithheld(int panel);
