#pragma once
// The guarded IR reload: refuses with {11, -1, 0, 0} while a IR reload runs.
#include <cstdint>

#include "fxcore/models/model_lib.h"

int IrService_Reload(uint32_t flags, ListApplyResult* result);
