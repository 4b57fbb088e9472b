#pragma once
// The guarded NAM reload: refuses with {11, -1, 0, 0} while a NAM reload runs.
#include <cstdint>

#include "fxcore/models/model_lib.h"

int NamService_Reload(uint32_t flags, ListApplyResult* result);
