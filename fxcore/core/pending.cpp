// Stand-ins for services that are not built yet (see pending.h).
#include "fxcore/core/pending.h"

#include "fxcore/core/engine.h"
#include "fxcore/core/nominal_level.h"
#include "fxcore/models/tuner.h"

// Weak: links without the tuner analysis skip the table build.
extern void Tuner_BuildNoteTable(void) __attribute__((weak));

#include <atomic>
#include <unistd.h>

void FileTransfer_Init(void) {}

void ApplyGlobalSettings(void)
{
    NominalLevel_FetOn();
    Engine_SetLevelDefault();
    if (Tuner_BuildNoteTable)
        Tuner_BuildNoteTable();
}

void MidiDeviceIdInit(void) {}
void MidiBle_Init(void) {}
