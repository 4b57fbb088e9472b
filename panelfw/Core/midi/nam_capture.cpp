/*
 * Runs the capture steps an application asks for, checking each against the screen's state. Enter,
 * Exit and the recording steps are posted as events for the Main task; tone and volume go straight
 * out as IPC requests. s_Port holds the port that asked last, and progress frames go there. Enter
 * and Exit are acknowledged later by NamCapture_SetActive, when the screen has really opened or
 * closed.
 */
#include "panelfw/Core/midi/nam_capture.h"

#include "common/formats/device_ids.h"
#include "common/sysex_codec.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/sysex.h"

#include <cstring>

namespace {

uint32_t s_Active;
uint32_t s_State;
MidiPort* s_Port;

uint32_t Load(const uint32_t& v)
{
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

void Take(MidiPort* port)
{
    __atomic_store_n(&s_Port, port, __ATOMIC_RELAXED);
}

// The Main task opens or closes the screens and starts the steps.
void Post(uint32_t id)
{
    Event_Post(kEvTypeControl, 0, id, 0, 0);
}

// At most 6 data bytes fit: seven header bytes, the data and F7 fill the 14-byte frame. Without a
// port the notification is dropped.
void Notify(uint8_t kind, const uint8_t* data, uint32_t n)
{
    MidiPort* port = __atomic_load_n(&s_Port, __ATOMIC_RELAXED);
    if (!port || !port->send)
        return;
    uint8_t f[14] = {0xF0, MidiManufacturerId, 0x00, MidiDeviceId, 0x64, 0x57, kind};
    std::memcpy(f + 7, data, n);
    f[7 + n] = 0xF7;
    port->send(f, 8 + n);
}

void Pair(uint8_t kind, uint32_t phase, uint32_t value)
{
    const uint8_t d[2] = {static_cast<uint8_t>(phase & 0x7F), static_cast<uint8_t>(value & 0x7F)};
    Notify(kind, d, 2);
}

}  // namespace

void NamCapture_Handle(MidiPort* port, const uint8_t* m, int32_t n)
{
    if (!port || !m || n < 7)
        return;
    const uint32_t op = m[6];
    // Ops 2 to 4 need a data byte before F7 (the end byte is no value).
    const bool active = Load(s_Active) != 0;
    const uint32_t state = Load(s_State);
    switch (op) {
    case 0:
        // Enter while already active is ignored without an answer.
        if (active)
            return;
        Log_Print(0, "[MIDI] NamCapture Enter");
        // Remembered before the event is posted: otherwise the screen could open first, and
        // NamCapture_SetActive would find no port to acknowledge.
        Take(port);
        Post(3);
        return;
    case 1:
        if (!active)
            return;
        Log_Print(0, "[MIDI] NamCapture Exit");
        Take(port);
        Post(4);
        return;
    case 2: {
        if (!active || state != kNamCaptureLoading || n < 9)
            return;
        char url[kNamCaptureUrlMax + 1];
        // A 20-byte message carries 12 bytes of address, at 7 to 18; n of at least 9 ensures one
        // or more.
        uint32_t len = static_cast<uint32_t>(n - 8);  // bytes 7 .. n - 2
        // Cut to 255 so that the terminator still fits.
        if (len > kNamCaptureUrlMax)
            len = kNamCaptureUrlMax;
        std::memcpy(url, m + 7, len);
        url[len] = 0;
        Log_Print(0, "[MIDI] NamCapture ToneUrl %s", url);
        Take(port);
        IpcReq_NamCaptureToneUrl(url);
        return;
    }
    case 3:
    case 4:
        if (!active || state != kNamCaptureReady || n < 9)
            return;
        Log_Print(0, op == 3 ? "[MIDI] NamCapture TonePlay %lu" : "[MIDI] NamCapture Volume %lu",
                  static_cast<unsigned long>(m[7]));
        // These two are answered at once on the asking port and do not change s_Port.
        if (op == 3)
            IpcReq_NamCaptureTonePlay(m[7]);
        else
            IpcReq_NamCaptureVolume(m[7]);
        return SysEx_SendStatus(port, kSysExDone);
    case 6:
    case 7:
    case 8: {
        // Recording needs Ready, upload needs Recorded, and the next capture may start from
        // Recorded or Done.
        const bool ok = op == 6 ? state == kNamCaptureReady
                        : op == 7 ? state == kNamCaptureRecorded
                                  : state == kNamCaptureRecorded || state == kNamCaptureDone;
        if (!active || !ok)
            return;
        static const char* const kLines[] = {"[MIDI] NamCapture RecStart", "[MIDI] NamCapture Upload",
                                             "[MIDI] NamCapture NextCapture"};
        Log_Print(0, "%s", kLines[op - 6]);
        // Set before the event so that progress from the step already has a port to go to.
        Take(port);
        // Ops 6, 7 and 8 become events 5, 6 and 7.
        Post(op - 1);
        return SysEx_SendStatus(port, kSysExDone);
    }
    default:
        return;
    }
}

void NamCapture_SetActive(uint32_t active)
{
    __atomic_store_n(&s_Active, active ? 1u : 0u, __ATOMIC_RELAXED);
    // A closed screen has no state, so a later Enter does not start with the gates of the last
    // session.
    if (!active)
        __atomic_store_n(&s_State, 0u, __ATOMIC_RELAXED);
    // The exchange takes the port out, so one request gets one acknowledgement. If the screen
    // opens or closes with no port remembered, nothing is sent.
    if (MidiPort* port = __atomic_exchange_n(&s_Port, static_cast<MidiPort*>(nullptr), __ATOMIC_RELAXED))
        SysEx_SendStatus(port, kSysExDone);
}

void NamCapture_SetPanelState(uint32_t state)
{
    __atomic_store_n(&s_State, state, __ATOMIC_RELAXED);
}

uint32_t NamCapture_PanelState(void)
{
    return Load(s_State);
}

void NamCapture_TxProgress(uint32_t phase, uint32_t value)
{
    // One byte of phase and five 7-bit bytes of value, the most Notify can carry.
    uint8_t d[6] = {static_cast<uint8_t>(phase & 0x7F)};
    SysEx_Encode32(value, d + 1);
    Notify(0x05, d, sizeof d);
}

void NamCapture_TxStepState(uint32_t phase, uint32_t value)
{
    Pair(0x09, phase, value);
}

void NamCapture_TxResult(uint32_t phase, uint32_t value)
{
    Pair(0x0A, phase, value);
}

void NamCapture_Reset(void)
{
    __atomic_store_n(&s_Active, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&s_State, 0u, __ATOMIC_RELAXED);
    Take(nullptr);
}
