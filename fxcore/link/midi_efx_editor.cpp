// The MIDI side's parameter change and editor mode.
#include "fxcore/link/midi_efx_editor.h"

#include "fxcore/core/tuner_mode.h"
#include "fxcore/link/api_patch.h"
#include "fxcore/link/ipc_chain.h"

#include <atomic>
#include <cstdio>

namespace {

// Turns a parameter change from the MIDI side into the matching patch, tuner or chain command, and
// keeps the editor mode flag. Module 255 is tested first because it lies outside the unit range
// that is checked next. The flag is atomic, so it can be read and set from different threads
// without a lock.
std::atomic<uint32_t> s_EditorMode{0};

}  // namespace

void MidiEfxEditor_PrmChange(uint32_t module, uint32_t parameter, uint32_t value)
{
    if (module == 255) {
        if (parameter == 1) {
            System_SetTunerMode(value == 1 ? 1 : 0);
        } else if (parameter == 2) {
            // The change comes first, so the notification goes out after the patch was requested.
            API_PatchChangeLocked(value);
            API_Ipc_NotifyPatchSelected(value);
        } else if (parameter == 3) {
            API_PatchInit(value);
        } else {
            std::printf("[MidiEfxEditor] PrmChange unsupported reserve (Prm=%u Val=%u)\n", parameter, value);
        }
        return;
    }
    if (module > 13) {
        std::printf("[MidiEfxEditor] PrmChange unsupported module (Unit=%u Prm=%u)\n", module, parameter);
        return;
    }
    if (parameter == 0)
        API_Ipc_EffectOnOffSet(module, value != 0 ? 1 : 0);
    else if (parameter == 1)
        API_Ipc_EffectTypeChange(module, value);
    else
        API_Ipc_ParamValueSet(module, parameter - 2, value);
}

uint32_t MidiEfxEditor_Mode(void)
{
    return s_EditorMode.load();
}

void MidiEfxEditor_SetMode(uint32_t on)
{
    s_EditorMode.store(on ? 1 : 0);
}
