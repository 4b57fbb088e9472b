#pragma once
// Board identity read from the GPIO inputs.
#include <cstdint>

// Board id from inputs 0 (bit 0), 1 and 2; read on the first call and kept.
uint8_t Board_GetPcbId(void);
// The model id reported to the control app: always 1.
uint8_t Board_GetModelId(void);
// Tests: forget the kept board id.
void Board_ForgetPcbId(void);
