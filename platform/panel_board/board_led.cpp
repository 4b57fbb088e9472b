/*
 * Decodes the PWM frames of two LED chains into colours. BoardLed_Frame checks the whole frame
 * while collecting into a local array and only then updates the shared colours, so a malformed
 * frame adds to the error count and changes no LED.
 */
#include "platform/panel_board/board_led.h"

#include "platform/panel_board/panel_board.h"

#include <cstdio>

namespace {

uint32_t s_Colour[2][kBoardLedChainB];
uint32_t s_Errors;

int Count(int chain)
{
    return chain == 0 ? kBoardLedChainA : kBoardLedChainB;
}

}  // namespace

void BoardLed_Reset(void)
{
    for (auto& c : s_Colour) {
        for (uint32_t& v : c)
            v = 0;
    }
    s_Errors = 0;
}

int BoardLed_Frame(int chain, const uint8_t* data, size_t size)
{
    if (chain < 0 || chain > 1)
        return -1;
    const int n = Count(chain);
    // Chain A needs 4 * 24 + 1 = 97 bytes, chain B 169.
    const size_t want = static_cast<size_t>(n) * 24 + 1;
    uint32_t colours[kBoardLedChainB] = {};
    const char* why = nullptr;
    if (size != want)
        why = "length";
    // A wrong length skips the loop, which keeps i / 24 inside the array. Byte 25 is bit 22 of LED
    // 1.
    for (size_t i = 0; !why && i + 1 < size; i++) {
        if (data[i] != 15 && data[i] != 30)
            why = "bit";
        else if (data[i] == 30)
            colours[i / 24] |= 1u << (23 - i % 24);
    }
    // Reached with a right length only, so size - 1 cannot wrap for an empty frame.
    if (!why && data[size - 1] != 0)
        why = "close";
    if (why) {
        s_Errors++;
        PanelBoard_Log("panel_led", "chain %c frame error (%s)", 'A' + chain, why);
        return -1;
    }
    for (int i = 0; i < n; i++) {
        const uint32_t grb = colours[i];
        // Swaps green and red: 0x112233 from the wire becomes 0x221133.
        const uint32_t rgb = ((grb >> 8) & 0xFF) << 16 | ((grb >> 16) & 0xFF) << 8 | (grb & 0xFF);
        if (rgb != s_Colour[chain][i]) {
            s_Colour[chain][i] = rgb;
            PanelBoard_Log("panel_led", "%c%d #%06X", 'A' + chain, i, static_cast<unsigned>(rgb));
        }
    }
    return 0;
}

uint32_t BoardLed_Colour(int chain, int i)
{
    // An LED out of range reads 0, the same as a dark one.
    if (chain < 0 || chain > 1 || i < 0 || i >= Count(chain))
        return 0;
    return s_Colour[chain][i];
}

uint32_t BoardLed_Errors(void)
{
    return s_Errors;
}

std::string BoardLed_Text(void)
{
    std::string out;
    for (int chain = 0; chain < 2; chain++) {
        for (int i = 0; i < Count(chain); i++) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s%c%d=#%06X", out.empty() ? "" : " ", 'A' + chain, i,
                          static_cast<unsigned>(s_Colour[chain][i]));
            out += buf;
        }
    }
    return out;
}
