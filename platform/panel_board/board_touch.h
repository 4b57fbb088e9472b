#pragma once
// The two capacitive touch controllers at legacy-I2C address 0x38, one per
// I3C bus (panel 0: 0x40190000, interrupt pin PH9; panel 1: 0x401A0000, PC8):
// register 0xA4 (mode), 0x00..0x07 (byte 2 the number of points, bytes 3..6
// the point with the axes swapped and one mirrored). The interrupt line falls
// at each change and every 10 ms while touched. A touch stays in the point
// registers until the firmware has read them: a lift before that read is
// shown (with its own falling edge) only after it.
#include <cstddef>
#include <cstdint>

constexpr uint8_t kBoardTouchAddress = 0x38;

void BoardTouch_Reset(void);
// A private write (register pointer, then data) or read to target addr on
// bus b (0 or 1). 0, or -1 when nobody answers.
int BoardTouch_Write(int bus, uint8_t addr, const uint8_t* data, size_t size);
int BoardTouch_Read(int bus, uint8_t addr, uint8_t* data, size_t size);
// Panel p is touched at display point (x, y), or let go.
void BoardTouch_Touch(int panel, int x, int y);
void BoardTouch_Untouch(int panel);
// A touch lifted ms after the firmware first read it (so a tap rests that
// long on the glass as the firmware sees it, however late it read).
void BoardTouch_Tap(int panel, int x, int y, uint32_t ms);
// Board time (µs) the firmware read the touched point shown; 0 while it is
// unread or nothing touches.
uint64_t BoardTouch_ReadAtUs(int panel);
uint8_t BoardTouch_Register(int panel, uint8_t reg);
// Tests: the next count transfers on bus b are not acknowledged (-1) or
// not answered at all (-2: the controller never completes them).
enum : int { kBoardTouchNack = 1, kBoardTouchSilent = 2 };
void BoardTouch_Inject(int bus, int kind, int count);
