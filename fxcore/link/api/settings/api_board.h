#pragma once
// The command API's board calls: nominal levels and the output mute line.
#include <cstdint>

// Switches output, send and return to the stored Inst/Line settings.
void API_ApplyStdLvl(void);
// Output mute line (GPIO output 1): low for value 1, high for any other value.
void API_OutputMuteLineSet(uint32_t value);
