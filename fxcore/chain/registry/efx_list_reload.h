#pragma once
// Applies new_efx_list.json (left by file transfer) as the master list, or
// rebuilds the registry from efx_list.json when there is none, then reloads
// the current patch. Runs on "Main" under FxEditLock "EfxListReload".
// 1 when the registry was rebuilt, 0 when new_efx_list.json could not be applied.
int EfxListReload(void);
