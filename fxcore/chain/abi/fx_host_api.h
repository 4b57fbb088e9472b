#pragma once
// The host function table handed to every call into an effect package.
#include "fxcore/chain/abi/fx_package.h"

// Fills the table; once at start, before any unit is installed.
void FxHostApi_Init(void);
FxHostApi* FxHostApi_Get(void);
// Points entry 1 at a buffer (the chain runner, on the audio thread).
void FxHostApi_SetBuffer(float* buffer);
