#pragma once
// Host-only output of the GUI layer: a display's picture as a PNG file.
#include <vector>

#include "platform/lvgl/lvgl.h"

// The active screen with the layers above it; false when it cannot be written.
bool LvHost_SaveDisplayPng(lv_display_t* display, const char* path);
// An RGBA picture (4 bytes a pixel, rows packed) as PNG.
bool LvHost_WritePng(const char* path, const uint8_t* rgba, uint32_t width, uint32_t height);
// Reads a PNG as RGBA (4 bytes a pixel); false when it cannot be read.
bool LvHost_ReadPng(const char* path, std::vector<uint8_t>* rgba, uint32_t* width, uint32_t* height);
