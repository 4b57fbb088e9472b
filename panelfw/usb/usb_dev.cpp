// The application interface: open and close, the bus, audio and MIDI events
// turned into the opener's hooks, the USB-MIDI wrappers.
#include "panelfw/usb/usb_dev.h"

#include "panelfw/usb/usb_audio.h"
#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_midi.h"
#include "panelfw/usb/usb_hooks.h"
#include "panelfw/usb/usb_os.h"
#include "panelfw/usb/usb_stream.h"

#include <cstring>

namespace {

// Joins the panel application to the USB layers below it, in both directions. UsbDev_Init must run
// first; UsbDev_Open then copies the opener's configuration, builds the descriptors, registers
// OnState, OnAudio and OnMidi, and starts the stream layer before the core. Those callbacks turn
// bus, audio and MIDI events into the opener's hooks, while the MIDI and ring wrappers pass calls
// down as long as s_DevStarted is set. The current stream format is shared by both directions and
// is exchanged whole inside a critical section.
struct BusState {
    uint8_t connected;
    uint8_t suspended;
    uint8_t configuration;
};

// The audio side's own view of the bus, fed by OnAudio; OnState keeps s_Bus separately.
struct StreamState {
    uint8_t connected;
    uint8_t suspended;
    uint8_t configuration;
    uint16_t speedVersion;  // speed class and class version, 3 until known
    // Set by a configuration event and kept across session and reset events, so the next
    // AnnounceFormat reports a full change even if the format is equal.
    uint8_t formatChanged;
};

// s_Opened is set as soon as an open is attempted, so a failed open also needs UsbDev_Close before
// the next try.
bool s_Initialised, s_Opened, s_Used;
bool s_DevValid, s_DevOpened, s_DevStarted, s_DevCreated;
UsbAppConfig s_Cfg;
UsbStreamFormat s_Last, s_Current, s_Default;
uint32_t s_Frames;
BusState s_Bus;
StreamState s_Stream;

// For the optional hooks; the ones UsbDev_Open insists on are called directly.
void Call(void (*hook)(void))
{
    if (hook)
        hook();
}

// Folds a driver status into the wrappers' codes. Counts are lost here (64 becomes 0), so callers
// that report a count take it from the raw status.
int32_t Map(int32_t status)
{
    if (status >= 0)
        return 0;
    if (status == kUsbMidiNoPacket)
        return -1;
    if (status == kUsbMidiBadArg)
        return -2;
    return -3;
}

// ---- device state ----

void OnState(uint32_t kind, uint32_t, const uint32_t* value)
{
    // A null value counts as 0, which reads as detached, suspended or unconfigured.
    const uint32_t v = value ? *value : 0;
    switch (kind) {
    case kUsbStateSession:
        // Detaching while configured clears the configuration here and calls onDisconnect alone,
        // without onInactive.
        s_Bus = {static_cast<uint8_t>(v ? 1 : 0), 0, 0};
        Call(v ? s_Cfg.onConnect : s_Cfg.onDisconnect);
        break;
    case kUsbStateActivity:
        s_Bus.suspended = v ? 0 : 1;
        // A suspend or resume before configuration is recorded but not reported.
        if (s_Bus.configuration)
            Call(v ? s_Cfg.onActive : s_Cfg.onInactive);
        break;
    case kUsbStateConfigured: {
        const uint8_t c = static_cast<uint8_t>(v);
        // Repeating the same configuration is silent; going from 1 to 2 calls onActive again with
        // no onInactive between.
        if (c != s_Bus.configuration) {
            s_Bus.configuration = c;
            Call(c ? s_Cfg.onActive : s_Cfg.onInactive);
        }
        break;
    }
    case kUsbStateBusReset:
        // Tested before s_Bus is overwritten, since the old configuration decides whether
        // onInactive precedes onBusReset.
        if (s_Bus.configuration)
            Call(s_Cfg.onInactive);
        s_Bus = {1, 0, 0};
        Call(s_Cfg.onBusReset);
        break;
    default:
        break;
    }
}

// ---- audio ----

uint32_t Diff(const UsbStreamFormat& a, const UsbStreamFormat& b)
{
    // The result is a mask: 1 for record, 2 for playback, 3 for both. A change of rate or state
    // touches both directions and gives 7.
    if (a.state != b.state || a.rate != b.rate)
        return 7;
    return (a.record != b.record ? 1u : 0u) | (a.playback != b.playback ? 2u : 0u);
}

void Announce(const UsbStreamFormat& f)
{
    // Until the open has finished, the format is recorded but the opener is not called.
    if (s_DevStarted)
        s_Cfg.onStreamFormat(f.rate, f.playback, f.record);
    s_Last = f;
}

void AnnounceFormat(const UsbStreamFormat& f)
{
    uint32_t d = Diff(f, UsbDev_CurrentFormat());
    if (s_Stream.formatChanged)
        d = 7;
    if (d != 0) {
        // The stream layer hears of the change before the opener's hook runs and of the commit
        // after it. The current format is read again in between: if it still differs from the
        // request, the opener is told the format really in force.
        UsbStream_FormatChange(&f, d);
        Announce(f);
        const UsbStreamFormat now = UsbDev_CurrentFormat();
        const uint32_t left = Diff(f, now);
        UsbStream_FormatCommit(&f, left);
        if (left)
            Announce(now);
    }
    s_Stream.formatChanged = 0;
}

void AnnounceFrom(const UsbAudioEvent& e)
{
    // Starts from the current format, so the direction the event does not concern keeps its value.
    // An interface that is neither playback nor record changes just the rate.
    UsbStreamFormat f = UsbDev_CurrentFormat();
    // A negative number means there is no such interface; it is tested before the cast, which
    // would turn -1 into 0xFFFFFFFF.
    const int32_t pb = UsbDesc_InterfaceNumber(kUsbSlotPlayback), rc = UsbDesc_InterfaceNumber(kUsbSlotRecord);
    const bool playback = pb >= 0 && e.interface == static_cast<uint32_t>(pb);
    const bool record = rc >= 0 && e.interface == static_cast<uint32_t>(rc);
    const UsbSampleFormat def = playback ? s_Default.playback : s_Default.record;
    const uint32_t isFloat = e.isFloat > 1 ? 0 : e.isFloat;
    // Fields the event leaves at 0 come from the default, packed as channels in bits 8 to 15,
    // sample bits in 16 to 23 and bytes in 24 to 31. A default of 0x04180200 gives 2 channels, 24
    // bits, 4 bytes.
    const uint32_t ch = e.channels ? e.channels : (def >> 8) & 0xFF;
    const uint32_t bits = e.bits ? e.bits : (def >> 16) & 0xFF;
    const uint32_t bytes = e.value ? static_cast<uint32_t>(e.value) & 0xFF : (def >> 24) & 0xFF;
    f.rate = e.rate ? e.rate : 48000;
    if (playback)
        f.playback = UsbSampleFormat_Make(isFloat, ch, bits, bytes);
    else if (record)
        f.record = UsbSampleFormat_Make(isFloat, ch, bits, bytes);
    AnnounceFormat(f);
}

void StreamStartStop(const UsbAudioEvent& e)
{
    const int32_t pb = UsbDesc_InterfaceNumber(kUsbSlotPlayback), rc = UsbDesc_InterfaceNumber(kUsbSlotRecord);
    uint8_t id;
    if (pb >= 0 && e.interface == static_cast<uint32_t>(pb))
        id = 1;
    else if (rc >= 0 && e.interface == static_cast<uint32_t>(rc))
        id = 0;
    else
        return;
    // Stream 1 is playback and 0 is record. Alternate setting 0 is the idle one, so selecting it
    // stops the stream.
    if (e.alternate != 0)
        UsbStream_StreamStart(id);
    else
        UsbStream_StreamStop(id);
}

uint32_t ClockQuery(uint32_t selector)
{
    // The stream layer gets this function before the device has started, so until then it answers
    // 0 without calling the opener.
    return s_DevStarted && s_Cfg.sampleClockQuery ? s_Cfg.sampleClockQuery(selector) : 0;
}

void OnAudio(uint32_t event, uint32_t, const void* data)
{
    const uint32_t v = data ? *static_cast<const uint32_t*>(data) : 0;
    switch (event) {
    case 1:
        // A new session forgets suspend, configuration and speed, but a pending format change is
        // carried over.
        s_Stream = {static_cast<uint8_t>(v ? 1 : 0), 0, 0, 3, s_Stream.formatChanged};
        if (v)
            UsbStream_Reset(1);
        else
            s_Cfg.onAudioReset();
        break;
    case 2:
        s_Stream.suspended = v ? 0 : 1;
        if (v)
            UsbStream_Reset(1);
        break;
    case 3:
        s_Stream.configuration = static_cast<uint8_t>(v);
        UsbStream_Reset(1);
        // Makes the first format after a configuration go out in full, even when it matches the
        // current one.
        s_Stream.formatChanged = 1;
        if (s_Cfg.onAudioConfiguration)
            s_Cfg.onAudioConfiguration(static_cast<uint8_t>(v));
        break;
    case 4:
        UsbStream_Reset(1);
        s_Stream = {1, 0, 0, 3, s_Stream.formatChanged};
        s_Cfg.onAudioReset();
        break;
    case 5: {
        const UsbAudioEvent& e = *static_cast<const UsbAudioEvent*>(data);
        switch (e.subEvent) {
        case 0:
            // The format is settled before the stream starts, so the stream does not begin on the
            // previous one.
            AnnounceFrom(e);
            StreamStartStop(e);
            break;
        case 1:
            StreamStartStop(e);
            break;
        case 2:
            // In this sub-event isFloat carries the speed class and id the version: 1 and 2 are
            // stored as 0x0201.
            s_Stream.speedVersion = static_cast<uint16_t>(e.isFloat | e.id << 8);
            UsbStream_SetHighSpeed(e.isFloat == 1 ? 1 : 0);
            break;
        case 3:
            AnnounceFrom(e);
            break;
        case 4: {
            const int32_t pb = UsbDesc_InterfaceNumber(kUsbSlotPlayback), rc = UsbDesc_InterfaceNumber(kUsbSlotRecord);
            uint8_t stream = 0xFF;
            if (pb >= 0 && e.interface == static_cast<uint32_t>(pb))
                stream = 1;
            else if (rc >= 0 && e.interface == static_cast<uint32_t>(rc))
                stream = 0;
            // Here e.value is the address of a 16-bit volume, whereas AnnounceFrom takes the same
            // field as a byte count; 0 means no volume came.
            if (e.id == 2 && stream != 0xFF && e.value) {
                const int16_t value = *reinterpret_cast<const int16_t*>(e.value);
                // The volume is passed on as its unsigned bit pattern without sign extension: -256
                // arrives as 0xFF00 in both arguments.
                s_Cfg.onVolume(stream, static_cast<uint16_t>(value), static_cast<uint32_t>(static_cast<uint16_t>(value)));
            }
            break;
        }
        case 5: {
            UsbStreamFormat f = UsbDev_CurrentFormat();
            // Ids 1 to 3 become the state and anything else 0. A changed state makes Diff return
            // 7, so both directions are refreshed.
            f.state = e.id == 2 || e.id == 3 ? e.id : e.id == 1 ? 1 : 0;
            AnnounceFormat(f);
            break;
        }
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

// ---- MIDI ----

void OnMidi(uint32_t event, const void* data)
{
    switch (event) {
    case 0:
        s_Cfg.onMidiActive();
        break;
    case 1:
        s_Cfg.onMidiInactive();
        break;
    case 2:
        s_Cfg.onMidiReceived();
        break;
    case 3: {
        const UsbMidiSendEvent* e = static_cast<const UsbMidiSendEvent*>(data);
        // The opener sees the same status codes here as from the MIDI wrappers.
        s_Cfg.onMidiSent(e->port, e->length, Map(e->status));
        break;
    }
    case 4: {
        const UsbMidiSendEvent* e = static_cast<const UsbMidiSendEvent*>(data);
        s_Cfg.onMidiSendAborted(e->port, e->length);
        break;
    }
    default:
        break;
    }
}

// ---- device ----

void CloseClasses(void)
{
    UsbMidi_Close();
    // The same layout test as in CreateDevice, so audio is closed just when it was opened.
    if (UsbDev_Layout() == 0x030201u)
        UsbAudio_Close();
    UsbCore_SetStateCallback(nullptr);
}

bool CreateDevice(void)
{
    if (s_DevCreated)
        return false;
    const UsbDeviceDescription d =
        UsbDev_Describe(UsbDev_Config(1), UsbDev_Layout(), s_Cfg.selfPowered, s_Cfg.serialNumber, s_Cfg.reserved1,
                        s_Cfg.reserved2);
    // Nothing is registered yet, so a failure here has nothing to undo; each later failure takes
    // back the earlier steps in reverse.
    if (UsbDesc_Build(&d) != 0)
        return false;
    if (UsbCore_SetStateCallback(OnState) != 0)
        return false;
    const UsbDeviceConfig* c = UsbDev_Config(1);
    if (UsbDev_Layout() == 0x030201u) {
        const UsbVolumeRange* v = UsbDev_VolumeRange();
        const UsbAudioParams p = {OnAudio, v->minimum, v->maximum, v->resolution, s_Default.rate};
        if (UsbAudio_Open(&p) != 0) {
            UsbCore_SetStateCallback(nullptr);
            return false;
        }
    }
    if (UsbMidi_Open(c->sendPorts, c->receivePorts, OnMidi) != 0) {
        if (UsbDev_Layout() == 0x030201u)
            UsbAudio_Close();
        UsbCore_SetStateCallback(nullptr);
        return false;
    }
    s_DevCreated = true;
    return true;
}

void Destroy(void)
{
    // Does nothing the second time. The core is stopped just when s_DevStarted is set, so after a
    // failed start, or once UsbDev_Close has stopped it, only the classes are closed.
    if (s_DevCreated) {
        if (s_DevStarted)
            UsbCore_Stop();
        CloseClasses();
    }
    s_DevCreated = false;
}

}  // namespace

UsbDeviceDescription UsbDev_Describe(const UsbDeviceConfig* c, uint32_t layout, uint8_t selfPowered,
                                     const char* serial, uint32_t reserved1, uint32_t reserved2)
{
    UsbDeviceDescription d{};
    d.layout = layout;
    d.idVendor = c->idVendor;
    d.idProduct = c->idProduct;
    d.bcdDevice = c->bcdDevice;
    const uint32_t cur = selfPowered ? c->selfCurrent : c->busCurrent;
    const uint32_t curSuper = selfPowered ? c->selfCurrentSuper : c->busCurrentSuper;
    // Bit 7 must be set by the USB standard; bit 6 marks a self-powered device.
    d.bmAttributes = selfPowered ? 0xC0 : 0x80;
    // The descriptor counts SuperSpeed current in 8 mA units, rounded up and capped at 900 mA: 500
    // gives 63, 900 gives 112.
    d.maxPowerSuper = static_cast<uint8_t>((curSuper + 7 > 900 ? 900 : curSuper + 7) / 8);
    // Here the unit is 2 mA and the cap 500 mA: 5 gives 3, 500 gives 250.
    d.maxPower = static_cast<uint8_t>((cur + 1 > 500 ? 500 : cur + 1) / 2);
    d.reserved1 = reserved1;
    d.reserved2 = reserved2;
    d.product = c->product;
    d.manufacturer = c->manufacturer;
    d.serial = serial;
    d.audioEnabled = c->audioEnabled;
    // Each speed has five name slots; 2 and 4 keep the zero from the initialiser.
    for (uint32_t speed = 0; speed < 2; speed++) {
        d.names[speed * 5 + 0] = c->audioName;
        d.names[speed * 5 + 1] = c->audioName;
        d.names[speed * 5 + 3] = c->audioName;
    }
    d.playbackTerminal = c->playbackTerminal;
    d.recordTerminal = c->recordTerminal;
    for (uint32_t i = 0; i < 4; i++) {
        d.clockTypes[i] = c->clockTypes[i];
        d.clockNames[i] = c->clockNames[i];
    }
    for (uint32_t i = 0; i < 3; i++)
        d.blocks[i] = c->blocks[i];
    d.sendPorts = c->sendPorts;
    d.receivePorts = c->receivePorts;
    d.midiControlName = c->midiName;
    d.midiStreamingName = c->midiName;
    for (uint32_t p = 0; p < 2; p++) {
        d.receiveNames[p] = c->receiveNames[p];
        d.sendNames[p] = c->sendNames[p];
        d.sendNamesOut[p] = c->sendNames[p];
        d.receiveNamesOut[p] = c->receiveNames[p];
    }
    return d;
}

void UsbDev_Init(void)
{
    // Flags are cleared without stopping anything, so a running device has to go through
    // UsbDev_Close first.
    s_Opened = s_Used = false;
    s_DevValid = true;
    s_DevOpened = s_DevStarted = s_DevCreated = false;
    s_Cfg = UsbAppConfig{};
    s_Bus = BusState{};
    s_Stream = StreamState{};
    s_Initialised = true;
}

int32_t UsbDev_Open(const UsbOpenRecord* record)
{
    if (!s_Initialised || s_Opened || !record)
        return 0;
    s_Used = true;
    // Set before the checks, so the refusals below leave the stack marked open until UsbDev_Close.
    s_Opened = true;
    const UsbAppConfig& c = record->config;
    // These hooks are later called without a null test; the connect, active, reset and
    // configuration hooks may be null.
    if (!s_DevValid || !c.onStreamFormat || !c.sampleClockQuery || !c.framesPerPeriod || !c.onVolume ||
        !c.onAudioReset || !c.onMidiActive || !c.onMidiInactive || !c.onMidiReceived || !c.onMidiSent ||
        !c.onMidiSendAborted || s_DevStarted)
        return 0;
    if (!UsbDev_ConfigByProductId(c.productId))
        return 0;
    // Stored before the checks so that UsbDev_FramesPerPeriod already answers with the new value
    // while they run.
    s_Frames = c.framesPerPeriod;
    if (!UsbDev_CheckConfigs() || !UsbDev_CheckFormats() || !UsbDev_CheckTimings())
        return 0;
    // A shallow copy: the serial number stays the caller's string.
    s_Cfg = c;
    s_DevOpened = true;
    s_DevCreated = false;
    UsbCore_Reset();
    s_Default = *UsbDev_DefaultFormat(1);
    s_Current = s_Default;
    s_Last = s_Default;
    s_Bus = BusState{};
    s_Stream = StreamState{0, 0, 0, 3, 0};
    UsbStream_Open(&s_Default, s_Frames, ClockQuery);
    if (!CreateDevice())
        return 0;
    UsbDev_SetCurrentFormat(&s_Default);
    // The core is not started if the stream layer fails. s_DevStarted is still false here, so
    // Destroy closes the classes without stopping the core.
    if (!UsbStream_Start(&s_Default) || UsbCore_Start() != 0) {
        Destroy();
        return 0;
    }
    s_DevStarted = true;
    return 1;
}

int32_t UsbDev_Close(void)
{
    if (!s_Opened)
        return 0;
    int32_t rc = 0;
    if (s_Used && s_DevStarted) {
        // The flag is dropped whatever the core answers, and before Destroy, which would otherwise
        // stop the core again. Only this path returns 1.
        if (UsbCore_Stop() == 0)
            s_DevStarted = false;
        UsbStream_Stop();
        s_DevStarted = false;
        rc = 1;
        Destroy();
    } else if (s_Used) {
        Destroy();
    }
    s_DevOpened = s_DevStarted = false;
    s_Opened = false;
    return rc;
}

int32_t UsbDev_Poll(void)
{
    // Reports whether the device runs; it does no work of its own.
    return s_Opened && s_DevStarted ? 1 : 0;
}

int32_t UsbDev_MidiReceive(uint32_t port, uint8_t* buffer, uint32_t length, uint32_t* received)
{
    // On this refusal *received is left untouched; once the driver has been asked, it is written,
    // with 0 on an error. A driver result of 12 gives 12 there and a return of 0.
    if (!s_DevStarted)
        return -3;
    if (!received)
        return -2;
    const int32_t rc = UsbMidi_Receive(static_cast<int32_t>(port), buffer, static_cast<int32_t>(length));
    *received = rc > 0 ? static_cast<uint32_t>(rc) : 0;
    return Map(rc);
}

int32_t UsbDev_MidiSend(uint32_t port, const uint8_t* buffer, uint32_t length)
{
    if (!s_DevStarted)
        return -3;
    return Map(UsbMidi_Send(static_cast<int32_t>(port), buffer, static_cast<int32_t>(length)));
}

int32_t UsbDev_MidiCancel(void)
{
    if (!s_DevStarted)
        return -3;
    return Map(UsbMidi_Cancel());
}

int32_t UsbDev_MidiRxAvailable(uint32_t port, uint32_t* count)
{
    if (!count)
        return -2;
    if (!s_DevStarted)
        return -3;
    const int32_t rc = UsbMidi_RxAvailable(static_cast<int32_t>(port));
    *count = rc > 0 ? static_cast<uint32_t>(rc) : 0;
    return Map(rc);
}

void UsbDev_PlaybackAcquire(UsbRingRegions* r, uint32_t frames)
{
    if (!r)
        return;
    // The requested frame count comes back with a null address, so callers must test address1 and
    // not frames1.
    if (!s_DevStarted) {
        *r = {nullptr, frames, nullptr, 0};
        return;
    }
    UsbStreamRegions x;
    UsbStream_PlaybackAcquire(&x, frames);
    *r = {x.address1, x.frames1, x.address2, x.frames2};
}

void UsbDev_PlaybackRelease(void)
{
    if (s_DevStarted)
        UsbStream_PlaybackRelease();
}

void UsbDev_RecordAcquire(UsbRingRegions* r, uint32_t frames)
{
    if (!r)
        return;
    if (!s_DevStarted) {
        *r = {nullptr, frames, nullptr, 0};
        return;
    }
    UsbStreamRegions x;
    UsbStream_RecordAcquire(&x, frames);
    *r = {x.address1, x.frames1, x.address2, x.frames2};
}

void UsbDev_RecordRelease(void)
{
    if (s_DevStarted)
        UsbStream_RecordRelease();
}

// The second word is ignored; 1 means the request was passed on.
int32_t UsbDev_StreamResync(uint32_t restart, uint32_t)
{
    if (!s_DevStarted)
        return 0;
    UsbStream_Resync(restart);
    return 1;
}

// ---- the controller driver's stream hooks ----

int32_t UsbDev_IsoGetBuffers(int32_t ep, uint8_t** buffers, uint32_t* sizes, uint32_t* count, uint32_t* size)
{
    // Endpoint 0x02 is playback data, 0x81 record data and 0x82 playback feedback. On failure the
    // zero count makes UsbHw_IsoPrime arm nothing.
    int32_t ok = 0;
    if (ep == 0x02)
        ok = UsbStream_StreamBuffers(1, buffers, sizes, count, size);
    else if (ep == 0x81)
        ok = UsbStream_StreamBuffers(0, buffers, sizes, count, size);
    else if (ep == 0x82)
        ok = UsbStream_FeedbackBuffers(1, buffers, sizes, count, size);
    if (!ok) {
        *count = 0;
        *size = 0;
    }
    return 0;
}

int32_t UsbDev_IsoBufferDone(int32_t ep, uint8_t* buffer, uint32_t* length)
{
    if (ep == 0x02)
        return UsbStream_PlaybackPacket(buffer, length);
    if (ep == 0x82)
        return UsbStream_Feedback(buffer, length);
    if (ep == 0x81)
        return UsbStream_RecordPacket(buffer, length);
    return kUsbHwTimeout;
}

void UsbDev_Sof(uint32_t count)
{
    UsbStream_Sof(count);
}

int32_t UsbDev_SetPlaybackVolume(int16_t value)
{
    // Turns the audio layer's 0 for success into 1.
    return UsbAudio_SetVolume(1, 0, value) == 0 ? 1 : 0;
}

uint32_t UsbDev_FramesPerPeriod(void)
{
    return s_Frames;
}

UsbStreamFormat UsbDev_CurrentFormat(void)
{
    // The format spans several words; the critical section keeps a reader from mixing an old rate
    // with a new sample format.
    UsbOs_CriticalEnter();
    const UsbStreamFormat f = s_Current;
    UsbOs_CriticalExit();
    return f;
}

void UsbDev_SetCurrentFormat(const UsbStreamFormat* f)
{
    UsbOs_CriticalEnter();
    s_Current = *f;
    UsbOs_CriticalExit();
}
