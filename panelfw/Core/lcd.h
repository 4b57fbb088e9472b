#pragma once
// The two LCD panels (320 x 240, RGB565 high byte first) on their SPI
// controllers: ids, bring-up by command list, blocking and DMA area writes,
// panels off.
#include "panelfw/Core/lcd_id.h"

#include <cstdint>

typedef void (*LcdDoneCallback)(uint32_t panel);

constexpr uint32_t kLcdWidth = 320;
constexpr uint32_t kLcdHeight = 240;
constexpr uint32_t kLcdChunk = 51200;

// Starts the ADC the first time and classifies panel 0's id from sample 7,
// panel 1's from sample 5.
void Lcd_ReadPanelIds(void);
void Lcd_InitPanels(void);
void Lcd_InitIfChanged(uint32_t id0, uint32_t id1);
void Lcd_InitPanel(uint32_t panel, uint32_t id);
void Lcd_SetWindow(uint32_t panel, uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2);
void Lcd_DrawArea0(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels);
void Lcd_DrawArea1(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels);
// 0 started (done(panel) follows), 1 nothing to send, else the start failed
// and done has run.
int32_t Lcd_DrawAreaAsync0(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels,
                           LcdDoneCallback done);
int32_t Lcd_DrawAreaAsync1(uint32_t x1, uint32_t x2, uint32_t y1, uint32_t y2, const uint8_t* pixels,
                           LcdDoneCallback done);
// 0, 1 no data or SPI error, 2 an asynchronous transfer holds the panel,
// 3 time-out after 100 ms (aborted).
int32_t Lcd_SpiWrite(uint32_t panel, const uint8_t* data, uint32_t length);
void Lcd_PanelsOff(void);
uint32_t Lcd_ErrorCount(uint32_t panel);
uint32_t Lcd_LastError(uint32_t panel);
