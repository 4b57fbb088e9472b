/*
 * Holds the byte-exact USB descriptors and string texts expected of two products, 0x0951 with
 * audio and MIDI and 0x0950 with MIDI alone, for comparison with the sets the firmware builds.
 * Each product has one device descriptor for both speeds and one configuration set per speed. The
 * MIDI part differs between the four sets only in its interface numbers and bulk packet size, so
 * one macro spells it for them all. The string rows give the texts behind the string numbers used
 * in the sets. Both macros are undefined at the end, so an including file sees just the constants.
 */
#pragma once
// The descriptor sets a computer must read, typed one descriptor a line
// from the product tables (vendor 0x1209).
#include <cstdint>

namespace golden {

// Product 0x0951 at full speed (Audio Class 1.0 and USB-MIDI).
const uint8_t kDevice0951[] = {18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09, 0x12, 0x51, 0x09, 0x00, 0x01, 1, 2, 0, 1};
// Differs from kDevice0951 only in byte 10, the low byte of the product number. Values wider than
// a byte go low byte first, so 0x0950 is typed 0x50, 0x09.
const uint8_t kDevice0950[] = {18, 1, 0x00, 0x02, 0xEF, 0x02, 0x01, 64, 0x09, 0x12, 0x50, 0x09, 0x00, 0x01, 1, 2, 0, 1};

// FIRST is the control interface and FIRST + 1 the streaming one: 3 gives 3 and 4. BULK_LO and
// BULK_HI are the packet size, low byte first: 0x00, 0x02 is 512. The lines add up to 100 bytes,
// which the total length of every set includes; the 37 covers its own line and the four below (7 +
// 6 + 6 + 9 + 9). A line added here changes those sums.
#define MIDI_FUNCTION(FIRST, BULK_LO, BULK_HI)                                  \
    8, 11, FIRST, 2, 0x01, 0x00, 0x00, 0,                                     \
    9, 4, FIRST, 0, 0, 0x01, 0x01, 0x00, 13,                                  \
    9, 0x24, 1, 0x00, 0x01, 9, 0, 1, FIRST + 1,                               \
    9, 4, FIRST + 1, 0, 2, 0x01, 0x03, 0x00, 14,                              \
    7, 0x24, 1, 0x00, 0x01, 37, 0,                                            \
    6, 0x24, 2, 1, 0x10, 15,                                                  \
    6, 0x24, 2, 2, 0x40, 16,                                                  \
    9, 0x24, 3, 1, 0x20, 1, 0x40, 1, 17,                                      \
    9, 0x24, 3, 2, 0x30, 1, 0x10, 1, 18,                                      \
    9, 5, 0x03, 0x02, BULK_LO, BULK_HI, 0, 0, 0,                              \
    5, 0x25, 1, 1, 0x10,                                                      \
    9, 5, 0x84, 0x02, BULK_LO, BULK_HI, 0, 0, 0,                              \
    5, 0x25, 1, 1, 0x20

// 0x2D, 0x01 is the total length, 301: 201 bytes typed here and 100 from MIDI_FUNCTION. The 5
// counts interfaces 0 to 4; further settings of one interface do not add to it.
const uint8_t kConfig0951Fs[] = {
    9, 2, 0x2D, 0x01, 5, 1, 0, 0xC0, 4,
    8, 11, 0, 3, 0x01, 0x00, 0x00, 0,
    9, 4, 0, 0, 0, 0x01, 0x01, 0x00, 3,
    10, 0x24, 1, 0x00, 0x01, 62, 0, 2, 1, 2,
    12, 0x24, 2, 0x01, 0x01, 0x01, 0, 2, 0x03, 0x00, 0, 0,
    9, 0x24, 3, 0x03, 0x03, 0x06, 0, 0x05, 0,
    10, 0x24, 6, 0x05, 0x01, 1, 0x02, 0x00, 0x00, 0,
    12, 0x24, 2, 0x02, 0x03, 0x06, 0, 2, 0x03, 0x00, 0, 0,
    9, 0x24, 3, 0x04, 0x01, 0x01, 0, 0x02, 0,
    9, 4, 1, 0, 0, 0x01, 0x02, 0x00, 4,
    9, 4, 1, 1, 2, 0x01, 0x02, 0x00, 4,
    7, 0x24, 1, 0x01, 0, 0x01, 0x00,
    11, 0x24, 2, 1, 2, 4, 24, 1, 0x80, 0xBB, 0x00,
    9, 5, 0x02, 0x05, 0x88, 0x01, 1, 0, 0x82,
    7, 0x25, 1, 0x01, 0, 0, 0,
    9, 5, 0x82, 0x11, 3, 0, 1, 4, 0x00,
    9, 4, 2, 0, 0, 0x01, 0x02, 0x00, 5,
    9, 4, 2, 1, 1, 0x01, 0x02, 0x00, 5,
    7, 0x24, 1, 0x04, 0, 0x01, 0x00,
    11, 0x24, 2, 1, 2, 4, 24, 1, 0x80, 0xBB, 0x00,
    9, 5, 0x81, 0x05, 0x88, 0x01, 1, 0, 0x00,
    7, 0x25, 1, 0x01, 0, 0, 0,
    MIDI_FUNCTION(3, 64, 0),
};

// Product 0x0951 at high speed (Audio Class 2.0 and USB-MIDI).
#define AS20(ALT, LINK, FORMATS, BITS)                                         \
    9, 4, ALT >> 4, ALT & 0xF, LINK == 0x02 ? 2 : 1, 0x01, 0x02, 0x20, LINK == 0x02 ? 7 : 8, \
    16, 0x24, 1, LINK, 0x00, 1, FORMATS, 0, 0, 0, 2, 0, 0, 0, 0, 0,          \
    6, 0x24, 2, 1, 4, BITS

// The total is 0x01B3, 435 bytes. AS20 splits ALT into interface and setting, so 0x12 is interface
// 1, setting 2. LINK 0x02 announces two endpoints, so two endpoint lines must follow it; 0x15
// announces one.
const uint8_t kConfig0951Hs[] = {
    9, 2, 0xB3, 0x01, 5, 1, 0, 0xC0, 4,
    8, 11, 0, 3, 0x01, 0x00, 0x20, 0,
    9, 4, 0, 0, 0, 0x01, 0x01, 0x20, 6,
    9, 0x24, 1, 0x00, 0x02, 0x08, 93, 0, 0x00,
    8, 0x24, 0x0A, 0x28, 0x03, 0x07, 0, 9,
    17, 0x24, 2, 0x02, 0x01, 0x01, 0, 0x28, 2, 0, 0, 0, 0, 0, 0x00, 0x00, 0,
    18, 0x24, 6, 0x0A, 0x02, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    12, 0x24, 3, 0x14, 0x03, 0x06, 0, 0x0A, 0x28, 0x00, 0x00, 0,
    17, 0x24, 2, 0x03, 0x03, 0x06, 0, 0x28, 2, 0, 0, 0, 0, 0, 0x00, 0x00, 0,
    12, 0x24, 3, 0x15, 0x01, 0x01, 0, 0x03, 0x28, 0x00, 0x00, 0,
    9, 4, 1, 0, 0, 0x01, 0x02, 0x20, 7,
    AS20(0x11, 0x02, 1, 24),
    7, 5, 0x02, 0x05, 56, 0, 1,
    8, 0x25, 1, 0, 0, 0, 0, 0,
    7, 5, 0x82, 0x11, 4, 0, 4,
    AS20(0x12, 0x02, 4, 32),
    7, 5, 0x02, 0x05, 56, 0, 1,
    8, 0x25, 1, 0, 0, 0, 0, 0,
    7, 5, 0x82, 0x11, 4, 0, 4,
    9, 4, 2, 0, 0, 0x01, 0x02, 0x20, 8,
    AS20(0x21, 0x15, 1, 24),
    7, 5, 0x81, 0x05, 56, 0, 1,
    8, 0x25, 1, 0, 0, 0, 0, 0,
    AS20(0x22, 0x15, 4, 32),
    7, 5, 0x81, 0x05, 56, 0, 1,
    8, 0x25, 1, 0, 0, 0, 0, 0,
    MIDI_FUNCTION(3, 0x00, 0x02),
};

// 109 is this 9-byte line plus the 100 bytes of the macro, which here starts at interface 0.
const uint8_t kConfig0950Fs[] = {
    9, 2, 109, 0, 2, 1, 0, 0xC0, 4,
    MIDI_FUNCTION(0, 64, 0),
};
// As long as the full-speed set; only the bulk packet size changes, from 64 to 512.
const uint8_t kConfig0950Hs[] = {
    9, 2, 109, 0, 2, 1, 0, 0xC0, 4,
    MIDI_FUNCTION(0, 0x00, 0x02),
};

#undef AS20
#undef MIDI_FUNCTION

// String texts by index; null = refused.
struct StringRow {
    // Also the position in the built string list. Entry 0 has no row, as it holds the language
    // code and not a text.
    uint32_t index;
    const char* fs0951;
    const char* hs0951;
    // One column serves both speeds, as the texts of 0x0950 do not depend on speed.
    const char* any0950;
};
// Rows 13 to 18 are the numbers fixed inside MIDI_FUNCTION, so they have a text in every column.
const StringRow kStrings[] = {
    {1, "VELK CORPORATION", "VELK CORPORATION", "VELK CORPORATION"},
    {2, "MARVIT", "MARVIT", "MARVIT"},
    {3, "VELK MARVIT", "VELK MARVIT", nullptr},
    {4, "VELK MARVIT", "VELK MARVIT", nullptr},
    {5, "VELK MARVIT", "VELK MARVIT", nullptr},
    {6, "VELK MARVIT", "VELK MARVIT", nullptr},
    {7, "VELK MARVIT", "VELK MARVIT", nullptr},
    {8, "VELK MARVIT", "VELK MARVIT", nullptr},
    {9, nullptr, "INTERNAL", nullptr},
    {10, nullptr, nullptr, nullptr},
    {11, nullptr, nullptr, nullptr},
    {12, nullptr, nullptr, nullptr},
    {13, "VELK MARVIT", "VELK MARVIT", "VELK MARVIT"},
    {14, "VELK MARVIT", "VELK MARVIT", "VELK MARVIT"},
    {15, "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port"},
    {16, "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port"},
    {17, "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port"},
    {18, "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port", "MARVIT MIDI I/O Port"},
};

}  // namespace golden
