/*
 * Turns control changes and program changes into scene and patch selections. Each handler reads
 * the message from the port's buffer, checks its length and applies the settings' filters, which
 * the current SysEx editor's port bypasses. Bank values are kept per port, so a control change
 * shapes the program changes that follow it.
 */
#include "panelfw/Core/midi/midi.h"
#include "panelfw/Core/midi/play_studio.h"

#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/ui_calls.h"

namespace {

bool ChannelPasses(const MidiPort* port, uint32_t status, bool editor)
{
    if (editor)
        return true;
    const uint32_t base = MidiSettings_BaseChannel();
    // Base 0 accepts all channels; otherwise the base counts from 1, so base 3 passes a status
    // whose low nibble is 2.
    return base == 0 || (status & 0x0F) == base - 1;
}

}  // namespace

void Midi_OnControlChange(MidiPort* port, uint32_t status, int32_t count)
{
    if (count < 3)
        return;
    const bool editor = SysEx_GetEditorPort() == port;
    const uint32_t c = port->buffer[1];
    const uint32_t v = port->buffer[2];
    if (c == 0 || c == 32) {
        if (!ChannelPasses(port, status, editor))
            return;
        __atomic_store_n(c == 0 ? &port->bankMsb : &port->bankLsb, v, __ATOMIC_RELAXED);
    } else if (c == 69) {
        if (!editor && MidiSettings_PcRx() == 0)
            return;
        if (!ChannelPasses(port, status, editor) || v >= 4)
            return;
        set_var_program_number(static_cast<int32_t>(v));
        Api_SelectScene(v);
    }
}

void Midi_OnProgramChange(MidiPort* port, uint32_t status, int32_t count)
{
    if (count < 2)
        return;
    const bool editor = SysEx_GetEditorPort() == port;
    if (!editor && MidiSettings_PcRx() == 0)
        return;
    if (!ChannelPasses(port, status, editor))
        return;
    const uint32_t p = port->buffer[1];
    const uint32_t bank = __atomic_load_n(&port->bankMsb, __ATOMIC_RELAXED) * 128 +
                          __atomic_load_n(&port->bankLsb, __ATOMIC_RELAXED);
    uint32_t patch;
    // With MSB 0 and LSB 1, program 5 gives patch 133 when the mode is non-zero and 15 in the tens
    // scheme, which the editor's port uses whatever the mode.
    if (!editor && MidiSettings_PcMode() != 0) {
        patch = bank * 128 + p;
    } else {
        if (p > 9)
            return;
        patch = bank * 10 + p;
    }
    if (patch > 199)
        return;
    IpcReq_PatchSelectReq(patch);
    if (PlayStudio_IsActive())
        Log_Print(0, "[MIDI] PlayStudio PC -> patch %d", static_cast<int>(patch));
}
