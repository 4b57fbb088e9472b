#pragma once
// The guarded DAZ reload: refuses with {11, -1, 0, 0} while a DAZ reload runs.
#include <cstdint>

#include "fxcore/models/model_lib.h"

int DazService_Reload(uint32_t flags, ListApplyResult* result);
