#pragma once
// qemu's five UARTs (CMSDK APB UART): the link's channels
// 0 to 4 on UART 0 to 4 (host pseudo-terminals with -serial pty). What a UART
// receives is kept in its ring from its interrupt (a full ring leaves the
// rest waiting in qemu); transmits wait for room.
#include <cstddef>
#include <cstdint>

constexpr uint32_t kBoardUartCount = 5;
// The receivers run from the start; onByte runs in UART n's handler after
// bytes arrived (may be null).
void BoardUart_Open(uint32_t n, void (*onByte)(void));
void BoardUart_Write(uint32_t n, const uint8_t* data, size_t size);
// Takes up to max received bytes; the count taken.
size_t BoardUart_Take(uint32_t n, uint8_t* out, size_t max);
