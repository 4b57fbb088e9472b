#pragma once
// The fourteen per-unit contexts and the static memory areas they designate.
#include "fxcore/chain/abi/fx_package.h"

// Builds the contexts and external-RAM descriptors; once at start.
void FxUnitCtx_Init(void);
FxUnitCtx* FxUnitCtx_Get(uint32_t unit);  // null above unit 13
