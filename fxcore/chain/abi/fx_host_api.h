#pragma once
// The host function table handed to every call into an effect package; its
// entries are filled by the module loader (chain/module/fx_host_table.h).
#include "fxcore/chain/abi/fx_package.h"

FxHostApi* FxHostApi_Get(void);
// Points entry 1 at a buffer (the chain runner, on the audio thread).
void FxHostApi_SetBuffer(float* buffer);
