// Stand-ins for services that are not built yet (see pending.h).
#include "fxcore/core/pending.h"

#include "fxcore/link/midi_notify.h"

#include "fxcore/core/engine.h"
#include "fxcore/core/nominal_level.h"
#include "fxcore/models/tuner.h"

// Weak: links without the tuner analysis skip the table build.
extern void Tuner_BuildNoteTable(void) __attribute__((weak));

#include <atomic>
#include <unistd.h>

void ApplyGlobalSettings(void)
{
    NominalLevel_FetOn();
    Engine_SetLevelDefault();
    if (Tuner_BuildNoteTable)
        Tuner_BuildNoteTable();
}

// For now only the notifications' coalescing state.
void MidiDeviceIdInit(void)
{
    MidiChangeQueue_ClearCounters();
}
void API_Wifi_Restore(void) {}
void API_LuCloud_SetRollbackBaseline(const char*) {}
void API_LuCloud_SetOtaCallback(void (*)(int, const char*, const char*)) {}
int API_LuCloud_Init(const char*) { return 0; }
void API_LuCloud_Wake(const char*, const char*) {}
