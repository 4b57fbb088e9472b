#pragma once
// The DIN MIDI port's wire: a pseudo-terminal that the board names
// /dev/ttyPanelMidi. At 31250 bit/s a byte (10 bits on the wire) takes 320 µs
// each way.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kBoardDinByteUs = 320;
constexpr uint32_t kBoardDinLine = 114;

int BoardDin_Open(void);
void BoardDin_Close(void);
// Bytes the UART put on the wire.
void BoardDin_Send(const uint8_t* data, size_t size);
// The next received byte whose time has come: 1 with it, else 0.
int BoardDin_TakeByte(uint8_t* out);
// The UART's line settings: the wire carries bytes only at 31250 bit/s with
// the transmit pin inverted (the board's output stage inverts it back) and the
// receive pin not inverted; other settings garble them (logged, not passed).
void BoardDin_SetLine(uint32_t baud, bool txInverted, bool rxInverted);
// Tests: the next interrupt reports a receive error first.
void BoardDin_InjectError(void);
int BoardDin_TakeError(void);
// Tests playing the wire's far end, counts since the port opened: bytes read
// off the wire and put on the receive line (changes on the kernel's token),
// bytes the UART wrote to it, and when the last received byte is through.
uint64_t BoardDin_Taken(void);
uint64_t BoardDin_Given(void);
uint64_t BoardDin_RxIdleUs(void);
