// The global settings applied at start-up.
#include "fxcore/link/api/settings/apply_global_settings.h"

#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/core/audio/engine/nominal_level.h"
#include "fxcore/models/tuner.h"

#include "fxcore/link/ipc/step_trace.h"

namespace {

// Runs a fixed list of named start-up steps through one shared trace object, which also holds the
// test hook, so a hook has to be set before the run it is to watch.
StepTrace s_Trace;

// The row order is the run order the header promises. The name is the text a hook sees, so
// renaming a row is visible to tests.
const TracedStep kSteps[] = {
    {"TapTempo_Reset", TapTempo_Reset},
    {"Tuner_BuildNoteTable", Tuner_BuildNoteTable},
    {"NominalLevel_FetOn", NominalLevel_FetOn},
    {"Engine_ApplyUsbLevels", Engine_ApplyUsbLevels},
    {"Engine_SetLevelDefault", Engine_SetLevelDefault},
    {"Engine_ApplyMasterEq", Engine_ApplyMasterEq},
};

}  // namespace

void ApplyGlobalSettings(void)
{
    s_Trace.Run(kSteps);
}

void ApplyGlobalSettings_SetStepHook(void (*fn)(const char* step))
{
    s_Trace.fn.store(fn);
}
