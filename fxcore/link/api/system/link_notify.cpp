/*
 * Binds the notifier's events to the functions that send them, some to the panel and some over
 * MIDI, and hands the table over on registration.
 */
#include "fxcore/link/api/system/link_notify.h"

#include "fxcore/core/base/notify.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/midi/midi_device_id.h"
#include "fxcore/link/midi/midi_notify.h"

namespace {
// A patch change that is announced: the MIDI side's reserved message, then
// the program change.
void s_PatchChanged(uint32_t patch)
{
    MidiNotify_Reserved();
    MidiNotify_ProgramChange(patch);
}

// Passed by address and alive for the whole program, so the pointer stays valid after
// registration. patchSelected goes to the panel, while patchChanged goes out over MIDI.
const NotifyTable s_Table = {
    .patchChanged = s_PatchChanged,
    .patchSelected = API_Ipc_NotifyPatchSelected,
    .patchDump = MidiNotify_PatchDump,
    .paramChange = MidiNotify_ParamChange,
    .deviceId = MidiDeviceIdSet,
    .tunerResult = API_Ipc_NotifyTunerResult,
    .panelNtf = API_Ipc_SendNtf,
    .wifiConnect = API_Ipc_NotifyWifiConnect,
    .cloudCredential = API_Ipc_NotifyCloudCredential,
};
}  // namespace

void LinkNotify_Register(void) { Notify_Register(&s_Table); }
