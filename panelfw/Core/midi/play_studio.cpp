/*
 * Holds a remote-control session between the panel and an application on one MIDI port.
 * PlayStudio_Handle opens or closes it on request, and PlayStudio_SendControl reports panel
 * controls while it is open. The session is s_Active together with s_Port; it can also end on the
 * panel or when its port disconnects.
 */
#include "panelfw/Core/midi/play_studio.h"

#include "common/formats/device_ids.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/ui_calls.h"

namespace {

uint32_t s_Active;
MidiPort* s_Port;

void Clear()
{
    __atomic_store_n(&s_Active, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&s_Port, static_cast<MidiPort*>(nullptr), __ATOMIC_RELAXED);
}

// F0 M 00 6E 64 53 op [a b] F7 with the port's send.
void Frame(MidiPort* port, uint8_t op, const uint8_t* data = nullptr, uint32_t n = 0)
{
    // Data is limited to 2 bytes by the 10-byte frame: seven header bytes, two of data and F7.
    if (!port || !port->send)
        return;
    uint8_t f[10] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, 0x53, op};
    // Masked to seven bits, as a set top bit would break the system-exclusive frame.
    for (uint32_t i = 0; i < n; i++)
        f[7 + i] = data[i] & 0x7F;
    f[7 + n] = 0xF7;
    port->send(f, 8 + n);
}

}  // namespace

void PlayStudio_Handle(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (!port || !m || n < 7)
        return;
    switch (m[6] & 0x7F) {
    case 1:
        // An accepted Enter is answered with op 2, a refused one with op 0, and a refusal leaves a
        // running session as it was.
        if (PlayStudio_Enter()) {
            __atomic_store_n(&s_Port, port, __ATOMIC_RELAXED);
            __atomic_store_n(&s_Active, 1u, __ATOMIC_RELAXED);
            return Frame(port, 0x02);
        }
        Log_Print(0, "[MIDI] PlayStudio Enter rejected");
        return Frame(port, 0x00);
    case 0:
        Log_Print(0, "[MIDI] PlayStudio Exit");
        // Cleared first, so PlayStudio_IsActive already reads 0 while the screen is brought up to
        // date.
        Clear();
        Ui_PlayStudioRemoteSync();
        return;
    default:
        return;
    }
}

uint32_t PlayStudio_IsActive(void)
{
    return __atomic_load_n(&s_Active, __ATOMIC_RELAXED);
}

void PlayStudio_SendControl(uint32_t a, uint32_t b)
{
    MidiPort* port = __atomic_load_n(&s_Port, __ATOMIC_RELAXED);
    if (!PlayStudio_IsActive() || !port)
        return;
    const uint8_t d[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    Frame(port, 0x03, d, 2);
}

// Ends the session from the panel: the application is told with op 0 before Clear forgets its
// port.
void PlayStudio_ExitLocal(void)
{
    if (PlayStudio_IsActive()) {
        Log_Print(0, "[MIDI] PlayStudio ExitLocal");
        Frame(__atomic_load_n(&s_Port, __ATOMIC_RELAXED), 0x00);
    }
    Clear();
}

void PlayStudio_ExitByDisconnect(uint32_t kind)
{
    MidiPort* port = __atomic_load_n(&s_Port, __ATOMIC_RELAXED);
    // Another port's disconnect must not end the session, so the kind has to match.
    if (!PlayStudio_IsActive() || !port || port->kind != kind)
        return;
    Log_Print(0, "[MIDI] PlayStudio Exit by disconnect (port=%u)", static_cast<unsigned>(kind));
    // No exit frame is sent here, since the link to the application is gone.
    Clear();
    Ui_PlayStudioRemoteSync();
}

void PlayStudio_Reset(void)
{
    Clear();
}
