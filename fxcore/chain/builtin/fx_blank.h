#pragma once
// The blank package: type 0 and every unit whose install failed.
#include "fxcore/chain/abi/fx_package.h"

void FxBlank_GetPackage(FxPackage* pkg);
