#pragma once
// The firmware's log call: its lines go to the console UART.
#include <cstdint>

void Log_Print(uint32_t level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
