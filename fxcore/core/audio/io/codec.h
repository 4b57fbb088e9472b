#pragma once
// The two TAC5112 codecs on "/dev/i2c-0" (0x50 and 0x51) and the DAC volume
// controls of the codec card.
#include <cstdint>

void Codec_Init(int address);
void Codec_InitBoth(void);
void Codec_PowerDown(void);
void Codec_MuteDacs(void);
void Codec_UnmuteDacs(void);
