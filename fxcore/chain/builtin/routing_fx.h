#pragma once
// The six built-in routing packages: FxLoop (send and return in one unit),
// Send, Return, Splitter, Mixer and LineSelector.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>

void FxLoop_GetPackage(FxPackage* pkg);
void FxSend_GetPackage(FxPackage* pkg);
void FxReturn_GetPackage(FxPackage* pkg);
void FxSplitter_GetPackage(FxPackage* pkg);
void FxMixer_GetPackage(FxPackage* pkg);
void FxLineSelector_GetPackage(FxPackage* pkg);

// The getter of a routing type id, null for any other id.
FxPackageGetter RoutingFx_GetterOf(uint32_t type);
// The type's name ("FxLoop", ...), null for any other id.
const char* RoutingFx_NameOf(uint32_t type);
