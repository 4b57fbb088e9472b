// The patch side of MIDI: unit install, advanced dump, program change.
#include "fxcore/link/midi/midi_patch.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/link/midi/midi_tx.h"
#include "fxcore/link/midi/sysex_dump.h"

// Passes unit installs on to the module system and announces a patch on a port, either as a full
// dump built in a shared buffer or as three short channel messages.
uint32_t MidiPatch_InstallUnit(uint32_t unit, uint32_t type)
{
    return DllSystem_InstallUnit(unit, type);
}

void MidiPatch_SendAdvancedDump(MidiPort* p, uint32_t patch)
{
    if (!p->send || patch > 199)
        return;
    // Taken before packing, because the lock guards the dump buffer as well as the port's.
    MidiPort_SendLock();
    if (patch == g_CurPatchNo)
        Pack(SysExDump_Buffer(), &g_CurPatch);
    else
        PatchLoad(patch, reinterpret_cast<PatchImage*>(SysExDump_Buffer()));
    s_MIDI_Tx_AdvancedPatchDataDump_Body(p, patch / 200, (patch % 200) / 10, patch % 10);
    MidiPort_SendUnlock();
}

void MidiPatch_SendProgram(MidiPort* p, uint32_t patch)
{
    // Ten patches make a bank: patch 137 goes out as MSB 0, LSB 13, program 7.
    const uint32_t bank = patch / 10;
    MidiPort_SendChannel(p, 0, 0, 0x00, bank / 128);
    MidiPort_SendChannel(p, 0, 0, 0x20, bank % 128);
    MidiPort_SendChannel(p, 1, 0, patch % 10, 0);
}
