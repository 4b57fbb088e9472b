#pragma once
// The library reload shared by the three libraries: check, stop the chain,
// commit, rebuild the registry, verify the count (rolling back otherwise),
// restart the chain and, with flag bit 0, reload the current patch. And the
// guarded service entry that refuses a second reload of the same library.
#include <cstdint>

#include "fxcore/models/model_lib.h"

constexpr uint32_t kReloadFlagPatch = 1u << 0;

int ModelReload_Run(ModelLib lib, uint32_t flags, ListApplyResult* result);
int ModelReload_Service(ModelLib lib, uint32_t flags, ListApplyResult* result);
// 1 while the library's service runs a reload.
uint32_t ModelReload_IsBusy(ModelLib lib);

// Tests: called as a reload reaches each of its steps (2 check, 3 lock,
// 4 stop, 5 forget, 6 commit, 7 rebuild, 8 count, 9 restart, 10 patch reload,
// 11 result, kReloadStepNotify just before the patch notification); null stops.
constexpr int kReloadStepNotify = 12;
typedef void (*ModelReloadStepHook)(ModelLib lib, int step);
void ModelReload_SetStepHook(ModelReloadStepHook hook);
