/*
 * Carries MIDI bytes between the Bluetooth link and its port. Received bytes go to the port's
 * parser; ordinary sends pass through the MidiData engine, which may hold them behind a stream,
 * and then reach the link through the raw send. Link events may arrive on their own schedule, so
 * the state they share with the senders is read and written atomically.
 */
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/midi/play_studio.h"

#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/midi/efx_editor.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_data.h"
#include "panelfw/Core/midi/sysex.h"

namespace {

constexpr uint16_t kMaxPayloadCap = 480;

MidiPort s_Port;
uint32_t s_LinkUp;
uint16_t s_MaxPayload = kMidiBleDefaultPayload;
uint32_t s_RxEnabled = 1;

int32_t HeldSend(const uint8_t* bytes, uint32_t length)
{
    return MidiData_PortSend(&s_Port, bytes, length);
}

}  // namespace

MidiPort* MidiBle_Port(void)
{
    return &s_Port;
}

void MidiBle_InitPort(void)
{
    MidiPort_Reset(&s_Port, kMidiPortBle);
    s_Port.flags = 0;
    s_Port.send = HeldSend;
    s_Port.rawSend = MidiBle_RawSend;
    s_Port.rawHook = nullptr;
    MidiData_RegisterLinkHandlers();  // the link's events may come before MidiData_Init
    // Carries over a payload size that was reported before this call.
    __atomic_store_n(&s_Port.largestChunk, static_cast<int32_t>(__atomic_load_n(&s_MaxPayload, __ATOMIC_RELAXED)),
                     __ATOMIC_RELAXED);
}

void MidiBle_OnRx(const uint8_t* bytes, uint32_t length)
{
    if (bytes && length > 0 && __atomic_load_n(&s_RxEnabled, __ATOMIC_RELAXED))
        MidiPort_Receive(&s_Port, bytes, length);
}

void MidiBle_OnMaxPayload(uint16_t value)
{
    if (value == 0)
        return;
    // A report of 512 is cut to 480, while 100 is kept as it is.
    const uint16_t v = value < kMaxPayloadCap ? value : kMaxPayloadCap;
    __atomic_store_n(&s_MaxPayload, v, __ATOMIC_RELAXED);
    __atomic_store_n(&s_Port.largestChunk, static_cast<int32_t>(v), __ATOMIC_RELAXED);
    Log_Print(0, "[MidiBle] max payload = %u", static_cast<unsigned>(v));
}

void MidiBle_OnPortState(uint8_t state)
{
    // The flag drops before the clean-up below, so a raw send made during it fails at once.
    __atomic_store_n(&s_LinkUp, state != 0 ? 1u : 0u, __ATOMIC_RELAXED);
    if (state != 0)
        return;
    __atomic_store_n(&s_MaxPayload, kMidiBleDefaultPayload, __ATOMIC_RELAXED);
    __atomic_store_n(&s_Port.largestChunk, static_cast<int32_t>(kMidiBleDefaultPayload), __ATOMIC_RELAXED);
    MidiData_AbortKind(kMidiPortBle);
    MidiData_AbortApply(kMidiPortBle);
    SysEx_ReleaseEditorPort(&s_Port);
    PlayStudio_ExitByDisconnect(kMidiPortBle);
    EfxEditor_ReleaseMomentary();
}

void MidiBle_DisableRx(void)
{
    // Nothing sets this back to 1, so input stays off until a restart.
    __atomic_store_n(&s_RxEnabled, 0u, __ATOMIC_RELAXED);
}

uint32_t MidiBle_IsLinkUp(void)
{
    return __atomic_load_n(&s_LinkUp, __ATOMIC_RELAXED);
}

int32_t MidiBle_RawSend(const uint8_t* bytes, uint32_t length)
{
    if (!MidiBle_IsLinkUp() || !bytes || length == 0)
        return -1;
    const uint16_t max = __atomic_load_n(&s_MaxPayload, __ATOMIC_RELAXED);
    if (length > max) {
        Log_Print(0, "[MidiBle] TX size over: %ld > %u", static_cast<long>(length), static_cast<unsigned>(max));
        return -1;
    }
    // Counted before the send, so an acknowledgement that comes at once finds its write already
    // counted; a failed send takes the count back.
    MidiData_CountWrite(kMidiPortBle, 1);
    if (IpcNtf_MidiLinkBleTx(bytes, length) != 0) {
        MidiData_CountWrite(kMidiPortBle, -1);
        return -1;
    }
    return 0;
}
