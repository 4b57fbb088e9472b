#pragma once
// The registry mutex: taken by the readers for the panel and, inside
// FxEditLock, by the effect-list operations.
void EfxList_Lock(void);
void EfxList_Unlock(void);
