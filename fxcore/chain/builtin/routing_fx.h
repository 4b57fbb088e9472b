#pragma once
// The six built-in routing packages: FxLoop (send and return in one unit),
// Send, Return, Splitter, Mixer and LineSelector.
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/abi/fx_package.h"

#include <cstdint>

void RoutingFx_GetLoopPackage(FxPackage* pkg);
void RoutingFx_GetSendPackage(FxPackage* pkg);
void RoutingFx_GetReturnPackage(FxPackage* pkg);
void RoutingFx_GetSplitterPackage(FxPackage* pkg);
void RoutingFx_GetMixerPackage(FxPackage* pkg);
void RoutingFx_GetLineSelectorPackage(FxPackage* pkg);

// The getter of a routing type id, null for any other id.
FxPackageGetter RoutingFx_GetterOf(uint32_t type);
// The type's name ("FxLoop", ...), null for any other id.
const char* RoutingFx_NameOf(uint32_t type);
