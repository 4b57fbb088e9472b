#pragma once
// Fills the host function table (chain/abi/fx_host_api.h) from the engine,
// the signal maths and the tuner: once at start, after the engine's reset and
// before any unit is installed.
void FxHostTable_Fill(void);
