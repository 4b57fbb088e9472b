/*
 * Plays the controllers of two LCD panels by decoding the bytes sent to them into RGB565 frame
 * buffers. BoardLcd_Bytes looks at the panel's reset, chip select and data/command pins and passes
 * each byte to Command or Data. Commands select what the following data means: four address bytes
 * set the window, and pixel bytes fill it from its top left corner. The other functions read the
 * picture, save it as a PNG, or hold test settings for the DMA code to query.
 */
#include "platform/panel_board/board_lcd.h"

#include "platform/panel_board/board_gpio.h"
#include "platform/panel_board/panel_board.h"

#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {

struct PanelPins {
    int csPort, csPin, dcPort, dcPin, rstPort, rstPin;
};
// Panel 0: CS PH12, D/C PF11, reset PF8; panel 1: CS PA14, D/C PF3, reset PC9.
const PanelPins kPins[2] = {{7, 12, 5, 11, 5, 8}, {0, 14, 5, 3, 2, 9}};

// The window bounds xs..xe and ys..ye are inclusive, and x, y is the next pixel to write. highByte
// tells that the next pixel byte is a first half, which hi keeps until the second arrives.
struct Lcd {
    uint16_t fb[kBoardLcdHeight][kBoardLcdWidth];
    uint8_t cmd;
    uint8_t params[4];
    int nparams;
    int xs, xe, ys, ye;
    int x, y;
    bool highByte;
    uint8_t hi;
    bool displayOn;
    bool asleep;
};

Lcd s_Lcd[2];
uint32_t s_Injected[2];
bool s_Withheld[2];

void ResetOne(Lcd& l)
{
    std::memset(l.fb, 0, sizeof l.fb);
    l.cmd = 0;
    l.nparams = 0;
    l.xs = l.ys = 0;
    l.xe = kBoardLcdWidth - 1;
    l.ye = kBoardLcdHeight - 1;
    l.x = l.y = 0;
    l.highByte = true;
    l.displayOn = false;
    l.asleep = true;
}

void Command(int p, Lcd& l, uint8_t c)
{
    l.cmd = c;
    l.nparams = 0;
    // A new command also drops a half-sent pixel, so the byte pairs start aligned again.
    l.highByte = true;
    switch (c) {
    case 0x10: l.asleep = true; break;
    case 0x11: l.asleep = false; break;
    case 0x20: case 0x21: break;
    case 0x28: l.displayOn = false; break;
    case 0x29: l.displayOn = true; break;
    // Each memory write starts over at the window's corner; it does not continue where the last
    // one ended.
    case 0x2C: l.x = l.xs; l.y = l.ys; break;
    default: break;
    }
    PanelBoard_Log("panel_lcd", "lcd%d cmd 0x%02X", p, c);
}

void Data(int p, Lcd& l, uint8_t b)
{
    if (l.cmd == 0x2C) {
        if (l.highByte) {
            l.hi = b;
            l.highByte = false;
            return;
        }
        l.highByte = true;
        // A window may reach past the panel: such pixels are dropped, but the position still moves
        // on, so the following ones land where they belong.
        if (l.x >= 0 && l.x < kBoardLcdWidth && l.y >= 0 && l.y < kBoardLcdHeight)
            l.fb[l.y][l.x] = static_cast<uint16_t>(l.hi << 8 | b);
        // With columns 10..12 the position runs 10, 11, 12 and then 10 on the next row; after the
        // last row it returns to the first.
        if (++l.x > l.xe) {
            l.x = l.xs;
            if (++l.y > l.ye)
                l.y = l.ys;
        }
        return;
    }
    PanelBoard_Log("panel_lcd", "lcd%d data 0x%02X", p, b);
    if (l.nparams < 4)
        l.params[l.nparams] = b;
    // Counts on past the four stored bytes, so the window is set exactly once per command and
    // extra bytes change nothing.
    l.nparams++;
    if (l.nparams == 4 && (l.cmd == 0x2A || l.cmd == 0x2B)) {
        // High byte first: 00 0A 01 3F gives 10..319.
        const int a = l.params[0] << 8 | l.params[1];
        const int e = l.params[2] << 8 | l.params[3];
        if (l.cmd == 0x2A) {
            l.xs = a;
            l.xe = e;
        } else {
            l.ys = a;
            l.ye = e;
        }
        PanelBoard_Log("panel_lcd", "lcd%d %s %d..%d", p, l.cmd == 0x2A ? "columns" : "rows", a, e);
    }
}

}  // namespace

void BoardLcd_Reset(void)
{
    ResetOne(s_Lcd[0]);
    ResetOne(s_Lcd[1]);
    s_Injected[0] = s_Injected[1] = 0;
    s_Withheld[0] = s_Withheld[1] = false;
}

void BoardLcd_Bytes(int panel, const uint8_t* data, size_t size)
{
    if (panel < 0 || panel > 1)
        return;
    const PanelPins& pins = kPins[panel];
    Lcd& l = s_Lcd[panel];
    // Reset is noticed only when bytes arrive while the pin is low; it clears the picture and the
    // bytes are lost.
    if (BoardGpio_Read(pins.rstPort, pins.rstPin) == 0) {
        ResetOne(l);
        return;
    }
    if (BoardGpio_Read(pins.csPort, pins.csPin) != 0)
        return;  // not selected
    // The pins are read once per call, so a transfer is all command or all data, and the firmware
    // must set them before sending.
    const bool isData = BoardGpio_Read(pins.dcPort, pins.dcPin) != 0;
    if (size > 1 && (!isData || l.cmd != 0x2C))
        PanelBoard_Log("panel_lcd", "lcd%d %zu %s bytes in one transfer", panel, size, isData ? "data" : "command");
    if (isData && l.cmd == 0x2C)
        PanelBoard_Log("panel_lcd", "lcd%d pixel bytes %zu", panel, size);
    for (size_t i = 0; i < size; i++) {
        if (isData)
            Data(panel, l, data[i]);
        else
            Command(panel, l, data[i]);
    }
}

uint16_t BoardLcd_Pixel(int panel, int x, int y)
{
    if (panel < 0 || panel > 1 || x < 0 || x >= kBoardLcdWidth || y < 0 || y >= kBoardLcdHeight)
        return 0;
    return s_Lcd[panel].fb[y][x];
}

// Points into the live frame buffer, so later transfers show through it; pixel (x, y) is at y *
// 320 + x.
const uint16_t* BoardLcd_Frame(int panel)
{
    return panel >= 0 && panel <= 1 ? &s_Lcd[panel].fb[0][0] : nullptr;
}

bool BoardLcd_DisplayOn(int panel)
{
    return panel >= 0 && panel <= 1 && s_Lcd[panel].displayOn;
}

int BoardLcd_SavePng(int panel, const char* path)
{
    if (panel < 0 || panel > 1 || !path)
        return -1;
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // If png could not be created, info is null too, and the test ends before setjmp would use
    // png.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return -1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kBoardLcdWidth, kBoardLcdHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(kBoardLcdWidth * 3);
    for (int y = 0; y < kBoardLcdHeight; y++) {
        for (int x = 0; x < kBoardLcdWidth; x++) {
            const uint16_t c = s_Lcd[panel].fb[y][x];
            const uint8_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
            // Repeating the top bits in the low ones stretches 5 or 6 bits over the full range:
            // 0x1F becomes 255 instead of 248, and 0x10 becomes 132.
            row[x * 3 + 0] = static_cast<uint8_t>(r << 3 | r >> 2);
            row[x * 3 + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
            row[x * 3 + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing writes out what is still buffered, so a failure here also means an incomplete file.
    return std::fclose(f) == 0 ? 0 : -1;
}

void BoardLcd_InjectOverrun(int panel)
{
    if (panel >= 0 && panel <= 1)
        s_Injected[panel] = 0x40;  // overrun
}

uint32_t BoardLcd_TakeInjectedStatus(int panel)
{
    if (panel < 0 || panel > 1)
        return 0;
    const uint32_t s = s_Injected[panel];
    // Cleared on reading, so one injection affects one transfer.
    s_Injected[panel] = 0;
    return s;
}

void BoardLcd_WithholdDma(int panel, bool on)
{
    // Unlike the injected overrun this stays until it is switched off or the panels are reset.
    if (panel >= 0 && panel <= 1)
        s_Withheld[panel] = on;
}

bool BoardLcd_DmaWithheld(int panel)
{
    return panel >= 0 && panel <= 1 && s_Withheld[panel];
}
