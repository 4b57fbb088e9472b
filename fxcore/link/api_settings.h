#pragma once
// The facade's global settings: the master level the panel sets, and the
// reload and stores of the whole record.
#include <cstdint>

// Remembers level as the panel's master level, stores "masterLvl" and ramps
// the master gain to its row.
void API_MasterLvlSet(uint32_t level);
// Monitor balance 50 and USB power 0 (the unsaved words), global_pram.json
// loaded again; the panel's master level, when it sent one, stored again;
// the master gain ramped to the stored level.
void API_GlobalReload(void);
// Stores the global record asynchronously, or synchronously.
void API_GlobalStore(void);
void API_GlobalStoreSync(void);
