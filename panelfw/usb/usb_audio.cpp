// The USB audio class function.
#include "panelfw/usb/usb_audio.h"

#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_desc.h"
#include "panelfw/usb/usb_dma.h"

#include <cstring>

namespace {

// One isochronous stream. active is set only after start has succeeded and guards both a second
// start and a needless stop. alternate holds the host's last choice, 0 meaning idle, and is kept
// through a suspend so that the stream can be started again.
struct Stream {
    int8_t active;
    uint8_t interface;
    uint8_t alternate;
    uint8_t endpoint;
    int32_t (*start)(int32_t ep);
    int32_t (*stop)(int32_t ep);
};

struct Channel {
    uint8_t muteCaps;  // bit 0 readable, bit 1 writable
    uint8_t mute;
    uint8_t volumeCaps;
    int16_t current;
    int16_t minimum;
    int16_t maximum;
    int16_t resolution;
};

// version is 0 until a configuration selects 0x10 or 0x20. While it is 0, StartStream and
// StopStream return at once and class requests are declined.
struct Function {
    uint16_t flags;
    UsbAudioCallback callback;
    uint8_t speed;
    uint8_t version;
    uint16_t lastValue;
    uint8_t lastEntity;
    uint8_t lastRequest;
    Stream playback, record, feedback;
    int16_t minimum, maximum, resolution;
    uint32_t defaultRate;
};

Function s_F;
bool s_Open;
// Entities: rate records 0xFF / 0xFE (1.0), clock 0x28 (2.0); feature units 5, 6 (1.0) and 0x0A (2.0).
uint32_t s_RateFF, s_RateFE, s_Clock28;
uint8_t s_Selector = 1;
Channel s_Unit5[9], s_Unit6[9], s_Unit0A[3];

// What a pending SET carries to its stages.
struct Pending {
    uint8_t kind;  // 1 frequency, 2 feature, 3 selector
    uint8_t entity;
    uint8_t control;
    uint8_t channel;
    uint32_t length;
    // The rate in force when the SET arrived, reported again if the status stage fails.
    uint32_t previous;
    uint32_t value;
};
// One record is enough, since the control pipe carries one request at a time. ReadData fills it
// and DataDone and StatusDone read it.
Pending s_Pending;
// Static because the core reads it after the data stage, when Answer has long returned.
UsbStatusStage s_Status;

uint8_t* Buf(void)
{
    return UsbDma_Arena()->audioCtl;
}

// Picks the format and rate tables of the current speed: block 1 for speed 2, block 0 for any
// other. Null when there is no configuration 1.
const UsbAudioSpeedBlock* Block(void)
{
    const UsbDeviceConfig* c = UsbDev_Config(1);
    if (!c)
        return nullptr;
    return &c->blocks[s_F.speed == 2 ? 1 : 0];
}

// Format n (1-based) of a direction at the current speed, or null.
const UsbAudioFormatEntry* Format(bool playback, uint32_t n)
{
    const UsbAudioSpeedBlock* b = Block();
    if (!b || n == 0)
        return nullptr;
    const uint32_t count = playback ? b->playbackCount : b->recordCount;
    // Alternate settings count from 1, so alternate 2 reads entry 1. The count in the table is not
    // relied on beyond three entries.
    if (n > count || n > 3)
        return nullptr;
    return playback ? &b->playback[n - 1] : &b->record[n - 1];
}

void Notify(uint32_t event, const void* data)
{
    if (s_F.callback)
        s_F.callback(event, 0, data);
}

// Matches an interface number to its stream. An absent interface is stored as 0xFF, so the
// descriptor is asked too; otherwise a request for interface 0xFF would match a stream that does
// not exist.
Stream* StreamOf(uint32_t interface)
{
    if (interface == s_F.playback.interface && UsbDesc_InterfaceNumber(kUsbSlotPlayback) >= 0)
        return &s_F.playback;
    if (interface == s_F.record.interface && UsbDesc_InterfaceNumber(kUsbSlotRecord) >= 0)
        return &s_F.record;
    return nullptr;
}

// Under 2.0 both directions share clock 0x28, so a rate change there concerns both streams; under
// 1.0 playback uses 0xFF and record 0xFE.
uint8_t RateId(const Stream* st)
{
    if (s_F.version == 0x20)
        return 0x28;
    return st == &s_F.record ? 0xFE : 0xFF;
}

uint32_t* RateOf(uint8_t id)
{
    return id == 0xFF ? &s_RateFF : id == 0xFE ? &s_RateFE : id == 0x28 ? &s_Clock28 : nullptr;
}

// Clears active before calling stop, and takes the feedback endpoint down with playback. It needs
// a non-zero version, so callers must stop streams before they clear it.
void StopStream(uint32_t interface)
{
    Stream* st = StreamOf(interface);
    if (!st || s_F.version == 0)
        return;
    if (st->active) {
        st->active = 0;
        st->stop(st->endpoint);
    }
    if (st == &s_F.playback && s_F.feedback.active) {
        s_F.feedback.active = 0;
        s_F.feedback.stop(s_F.feedback.endpoint);
    }
}

// Playback and feedback run as a pair: if feedback does not start, playback is stopped again and
// both stay inactive. A failed start is not reported to the caller; it shows only in active.
void StartStream(uint32_t interface)
{
    Stream* st = StreamOf(interface);
    if (!st || s_F.version == 0 || st->active)
        return;
    if (st->start(st->endpoint) != 0)
        return;
    if (st == &s_F.playback) {
        if (s_F.feedback.start(s_F.feedback.endpoint) != 0) {
            st->stop(st->endpoint);
            return;
        }
        s_F.feedback.active = 1;
    }
    st->active = 1;
}

void StopAll(void)
{
    StopStream(s_F.playback.interface);
    StopStream(s_F.record.interface);
}

// Builds event 5 from the stream's current alternate, so the alternate must be stored before the
// call. The rate is passed in because a rate change is announced before it is stored.
void StreamEvent(uint8_t sub, const Stream* st, uint32_t rate)
{
    UsbAudioEvent e{};
    e.subEvent = sub;
    e.interface = st->interface;
    e.alternate = st->alternate;
    e.id = RateId(st);
    if (const UsbAudioFormatEntry* f = Format(st == &s_F.playback, st->alternate)) {
        e.isFloat = static_cast<uint8_t>(f->kind);
        e.channels = f->channels;
        e.bits = f->bits;
        e.value = f->bytes;
    } else if (sub == 3) {
        return;  // no current format
    }
    e.rate = rate;
    Notify(5, &e);
}

// ---- stages ----

int32_t Answer(uint32_t length, uint16_t wLength)
{
    // Sends a reply already placed in Buf, cut to what the host asked for. A reply shorter than
    // wLength may need a closing empty packet, so noZlp is 1 only when n equals wLength: 26 bytes
    // for a wLength of 255 sends 26 with noZlp 0.
    const uint32_t n = length < wLength ? length : wLength;
    s_Status = UsbStatusStage{};
    const int32_t rc =
        UsbCore_Write(0x80, Buf(), n, n == wLength ? 1 : 0, kUsbNoWait, UsbCore_StatusAfterData,
                      reinterpret_cast<uintptr_t>(&s_Status));
    // A queued transfer counts as success here; 0 tells the core that the request has been taken.
    return rc == kUsbPending ? 0 : rc;
}

// Both linked streaming interfaces of an entity.
void Linked(uint8_t entity, Stream** out)
{
    out[0] = out[1] = nullptr;
    if (entity == 0x28 || entity == 0xFF || entity == 5 || entity == 0x0A)
        out[0] = &s_F.playback;
    if (entity == 0x28 || entity == 0xFE || entity == 6)
        out[1] = &s_F.record;
    if (out[0] && UsbDesc_InterfaceNumber(kUsbSlotPlayback) < 0)
        out[0] = nullptr;
    if (out[1] && UsbDesc_InterfaceNumber(kUsbSlotRecord) < 0)
        out[1] = nullptr;
}

// The single bounds check for channel numbers that come from the host: 0 to 8 for units 5 and 6, 0
// to 2 for unit 0x0A, and null for the rest.
Channel* ChannelOf(uint8_t unit, uint32_t ch)
{
    if (unit == 5 && ch < 9)
        return &s_Unit5[ch];
    if (unit == 6 && ch < 9)
        return &s_Unit6[ch];
    if (unit == 0x0A && ch < 3)
        return &s_Unit0A[ch];
    return nullptr;
}

// Last step of a SET. A rate, mute or volume is stored only here, once the status stage has gone
// through, so a request broken off earlier leaves the old value in place.
void StatusDone(uint32_t, int32_t status, int32_t, uintptr_t)
{
    const Pending p = s_Pending;
    Stream* linked[2];
    Linked(p.entity, linked);
    if (p.kind == 1) {
        uint32_t* rate = RateOf(p.entity);
        if (status == 0 && rate) {
            *rate = p.value;
            // The new rate is stored first, then running streams are restarted; idle ones are left
            // alone.
            for (Stream* st : linked) {
                if (st && st->active) {
                    StopStream(st->interface);
                    StartStream(st->interface);
                }
            }
        } else {
            // DataDone already announced the new rate, so the callback is told the previous one
            // again.
            for (Stream* st : linked) {
                if (st)
                    StreamEvent(3, st, p.previous);
            }
        }
    } else if (p.kind == 2 && status == 0) {
        Channel* c = ChannelOf(p.entity, p.channel);
        if (!c)
            return;
        if (p.control == 1)
            c->mute = static_cast<uint8_t>(p.value);
        else
            c->current = static_cast<int16_t>(p.value);
        // The callback gets an address, not a value. Event id 0 means a one-byte mute, id 2 a
        // two-byte signed volume, so the receiver must read the matching width.
        const uintptr_t address = p.control == 1 ? reinterpret_cast<uintptr_t>(&c->mute)
                                                 : reinterpret_cast<uintptr_t>(&c->current);
        for (Stream* st : linked) {
            if (!st)
                continue;
            UsbAudioEvent e{};
            e.subEvent = 4;
            e.interface = st->interface;
            e.alternate = st->alternate;
            e.id = p.control == 1 ? 0 : 2;
            e.channels = p.channel;
            e.value = address;
            Notify(5, &e);
        }
    }
}

bool RateAllowed(uint32_t rate)
{
    const UsbAudioSpeedBlock* b = Block();
    for (uint32_t i = 0; b && i < b->rateCount && i < 6; i++) {
        if (b->rates[i] == rate)
            return true;
    }
    return false;
}

// Runs when the data of a SET has arrived: decodes and checks it, then queues the status stage
// that leads to StatusDone. A refusal stalls 0x80, because the status stage of a host-to-device
// request runs towards the host.
void DataDone(uint32_t, int32_t status, int32_t, uintptr_t)
{
    const uint8_t* d = Buf();
    Pending& p = s_Pending;
    if (p.kind == 1) {
        // Rates arrive low byte first, in three bytes for 1.0 and up to four for 2.0: 80 BB 00
        // gives 0x00BB80, which is 48000.
        p.value = p.length >= 4 ? static_cast<uint32_t>(d[0] | d[1] << 8 | d[2] << 16 | d[3] << 24)
                                : static_cast<uint32_t>(d[0] | d[1] << 8 | (p.length > 2 ? d[2] << 16 : 0));
        if (status != 0 || !RateAllowed(p.value)) {
            UsbHw_EpStall(0x80, 1);
            return;
        }
        Stream* linked[2];
        Linked(p.entity, linked);
        // The callback learns of the rate before the host gets its status, while RateOf still
        // holds the old one.
        for (Stream* st : linked) {
            if (st)
                StreamEvent(3, st, p.value);
        }
    } else if (p.kind == 2) {
        // The bits are kept unsigned here and become signed in StatusDone: bytes 00 F1 give
        // 0xF100, stored as -3840.
        p.value = p.length >= 2 ? static_cast<uint32_t>(static_cast<uint16_t>(d[0] | d[1] << 8)) : d[0];
        if (status != 0) {
            UsbHw_EpStall(0x80, 1);
            return;
        }
    } else if (p.kind == 3) {
        // 1 is the only input the selector accepts. It is stored and announced here, so StatusDone
        // has nothing left to do for kind 3.
        if (status != 0 || d[0] != 1) {
            UsbHw_EpStall(0x80, 1);
            return;
        }
        s_Selector = d[0];
        UsbAudioEvent e{};
        e.subEvent = 5;
        e.id = d[0];
        Notify(5, &e);
    }
    UsbCore_StatusStage(0x80, StatusDone, 0);
}

// Starts the data stage of a SET. s_Pending is filled before the read is queued, since DataDone
// takes everything it knows about the request from there. Entities without a rate record get 0 as
// previous.
int32_t ReadData(uint8_t kind, uint8_t entity, uint8_t control, uint8_t channel, uint32_t length)
{
    uint32_t* rate = RateOf(entity);
    s_Pending = {kind, entity, control, channel, length, rate ? *rate : 0, 0};
    std::memset(Buf(), 0, 8);
    const int32_t rc = UsbCore_ReadExact(0x00, Buf(), length, kUsbNoWait, DataDone, 0);
    return rc == kUsbPending ? 0 : rc;
}

void Put16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// ---- requests ----

int32_t SetInterface(const UsbSetup* s)
{
    // Records the host's choice of alternate setting but starts no stream: that happens in
    // EndpointHook, when the endpoint itself is configured. Alternate 0 stops the stream at once.
    Stream* st = StreamOf(s->wIndex);
    if (!st || (s->bmRequestType & 0x1F) != 1)
        return kUsbNotHandled;
    const uint8_t alt = static_cast<uint8_t>(s->wValue);
    if (alt != 0 && !Format(st == &s_F.playback, alt))
        return kUsbNotSupported;
    st->alternate = alt;
    if (st == &s_F.playback)
        s_F.feedback.alternate = alt;
    if (alt == 0) {
        StopStream(st->interface);
        UsbAudioEvent e{};
        e.subEvent = 1;
        e.interface = st->interface;
        Notify(5, &e);
    } else {
        const uint32_t* rate = RateOf(RateId(st));
        StreamEvent(0, st, rate ? *rate : 0);
    }
    // Declining on purpose lets the core go on to the standard request code, which still has to
    // carry out SET_INTERFACE.
    return kUsbNotHandled;
}

// Audio Class 1.0 requests. Sampling rates are addressed to an endpoint, mute and volume to a
// feature unit through the audio control interface.
int32_t FullSpeed(const UsbSetup* s)
{
    const uint8_t recipient = s->bmRequestType & 0x1F;
    const uint8_t cs = static_cast<uint8_t>(s->wValue >> 8), ch = static_cast<uint8_t>(s->wValue);
    const bool get = (s->bmRequestType & 0x80) != 0;
    if (recipient == 2) {
        const uint8_t ep = static_cast<uint8_t>(s->wIndex);
        if (cs != 1 || s->wLength != 3 || (ep != 0x02 && ep != 0x81 && ep != 0x82))
            return kUsbNotSupported;
        // Record endpoint 0x81 has its own rate; playback 0x02 and its feedback endpoint 0x82
        // share the other.
        const uint8_t id = ep == 0x81 ? 0xFE : 0xFF;
        if (!get && s->bRequest == 0x01)
            return ReadData(1, id, 1, 0, 3);
        if (get && s->bRequest == 0x81) {
            const uint32_t r = *RateOf(id);
            Buf()[0] = static_cast<uint8_t>(r);
            Buf()[1] = static_cast<uint8_t>(r >> 8);
            Buf()[2] = static_cast<uint8_t>(r >> 16);
            return Answer(3, s->wLength);
        }
        return kUsbNotHandled;
    }
    if (recipient != 1)
        return kUsbNotHandled;
    const uint8_t unit = static_cast<uint8_t>(s->wIndex >> 8);
    // wIndex carries the unit in its high byte and the interface in its low byte; both must match.
    if ((unit != 5 && unit != 6) || (s->wIndex & 0xFF) != UsbDesc_InterfaceNumber(kUsbSlotAudioControl))
        return kUsbNotHandled;
    Channel* c = ChannelOf(unit, ch);
    if (!c)
        return kUsbNotHandled;
    if (cs == 1) {
        if (!get && s->bRequest == 0x01 && s->wLength == 1 && (c->muteCaps & 2))
            return ReadData(2, unit, 1, ch, 1);
        if (get && s->bRequest == 0x81 && s->wLength == 1 && (c->muteCaps & 1)) {
            Buf()[0] = c->mute;
            return Answer(1, 1);
        }
    } else if (cs == 2 && s->wLength == 2) {
        if (!get && s->bRequest == 0x01 && (c->volumeCaps & 2))
            return ReadData(2, unit, 2, ch, 2);
        if (get && (c->volumeCaps & 1) && s->bRequest >= 0x81 && s->bRequest <= 0x84) {
            // Requests 0x81 to 0x84 ask for current, minimum, maximum and resolution in that
            // order, so 0x83 reads v[2], the maximum.
            const int16_t v[4] = {c->current, c->minimum, c->maximum, c->resolution};
            Put16(Buf(), static_cast<uint16_t>(v[s->bRequest - 0x81]));
            return Answer(2, 2);
        }
    }
    return kUsbNotHandled;
}

// Audio Class 2.0 requests. One request code serves both directions, 1 for the current value and 2
// for the range, and bit 7 of bmRequestType tells reading from writing.
int32_t HighSpeed(const UsbSetup* s)
{
    if ((s->bmRequestType & 0x1F) != 1)
        return kUsbNotHandled;
    const bool set = (s->bmRequestType & 0x80) == 0;
    const uint8_t request = s->bRequest, cs = static_cast<uint8_t>(s->wValue >> 8),
                  ch = static_cast<uint8_t>(s->wValue), entity = static_cast<uint8_t>(s->wIndex >> 8);
    switch (entity) {
    case 0x28: {
        if (cs == 1) {
            if (!set && request == 1) {
                Put32(Buf(), s_Clock28);
                return Answer(4, s->wLength);
            }
            if (!set && request == 2) {
                const UsbAudioSpeedBlock* b = Block();
                const uint32_t n = b ? b->rateCount : 0;
                // The range reply is a 16-bit count followed by 12-byte triples of minimum,
                // maximum and step. Each rate is a range of its own with step 0; the second one
                // starts at byte 14, and two rates make 26 bytes.
                Put16(Buf(), n);
                for (uint32_t i = 0; i < n; i++) {
                    Put32(Buf() + 2 + 12 * i, b->rates[i]);
                    Put32(Buf() + 6 + 12 * i, b->rates[i]);
                    Put32(Buf() + 10 + 12 * i, 0);
                }
                return Answer(2 + 12 * n, s->wLength);
            }
            if (set && request == 1)
                return ReadData(1, 0x28, 1, 0, s->wLength < 4 ? s->wLength : 4);
        } else if (cs == 2 && !set && request == 1) {
            // The clock always reports itself as valid.
            Buf()[0] = 1;
            return Answer(1, s->wLength);
        }
        return kUsbNotHandled;
    }
    case 0x29:
        if (cs != 1 || request != 1)
            return kUsbNotHandled;
        if (!set) {
            Buf()[0] = s_Selector;
            return Answer(1, s->wLength);
        }
        return ReadData(3, 0x29, 1, 0, 1);
    case 0x0A: {
        Channel* c = ChannelOf(0x0A, ch);
        if (!c || cs != 2)
            return kUsbNotHandled;
        if (!set && request == 1) {
            Put16(Buf(), static_cast<uint16_t>(c->current));
            return Answer(2, s->wLength);
        }
        if (!set && request == 2) {
            // One range only: the count, then minimum, maximum and resolution in two bytes each, 8
            // in all.
            Put16(Buf(), 1);
            Put16(Buf() + 2, static_cast<uint16_t>(c->minimum));
            Put16(Buf() + 4, static_cast<uint16_t>(c->maximum));
            Put16(Buf() + 6, static_cast<uint16_t>(c->resolution));
            return Answer(8, s->wLength);
        }
        if (set && request == 1)
            return ReadData(2, 0x0A, 2, ch, 2);
        return kUsbNotHandled;
    }
    default:
        return kUsbNotHandled;
    }
}

// First stop for requests to the audio interfaces and endpoints. Only standard request 11,
// SET_INTERFACE, is looked at among the standard ones; class requests go by the version selected
// at configuration.
int32_t RequestHook(uint32_t type, const UsbSetup* s)
{
    s_F.lastValue = static_cast<uint16_t>(s->wValue >> 8 | s->wValue << 8);
    s_F.lastEntity = static_cast<uint8_t>(s->wIndex >> 8);
    s_F.lastRequest = s->bRequest;
    if (type == 0)
        return s->bRequest == 11 ? SetInterface(s) : kUsbNotHandled;
    if (type != 0x20)
        return kUsbNotHandled;
    if (s_F.version == 0x10)
        return FullSpeed(s);
    if (s_F.version == 0x20)
        return HighSpeed(s);
    return kUsbNotHandled;
}

int32_t StateHook(uint32_t code, uint32_t value)
{
    switch (code) {
    case kUsbHookSession:
        if (value) {
            s_F.flags |= 0x0100;
        } else {
            // Must come before version is cleared, because StopStream does nothing while version
            // is 0.
            StopAll();
            s_F.playback.alternate = s_F.record.alternate = s_F.feedback.alternate = 0;
            s_F.flags &= static_cast<uint16_t>(~0x0119u);
            s_F.version = 0;
        }
        Notify(1, &value);
        return 0;
    case kUsbHookActivity:
        if (value) {
            s_F.flags &= static_cast<uint16_t>(~0x0200u);
            // A suspend stops the streams but keeps their alternates, so waking restarts just
            // those the host had selected.
            if (s_F.playback.alternate)
                StartStream(s_F.playback.interface);
            if (s_F.record.alternate)
                StartStream(s_F.record.interface);
        } else {
            s_F.flags |= 0x0200;
            StopAll();
        }
        Notify(2, &value);
        return 0;
    case kUsbHookBusReset:
        s_F.flags &= static_cast<uint16_t>(~1u);
        s_F.playback.alternate = s_F.record.alternate = s_F.feedback.alternate = 0;
        Notify(4, nullptr);
        return 0;
    case kUsbHookConfigured: {
        s_F.flags &= static_cast<uint16_t>(~1u);
        uint32_t speed = 0;
        UsbHw_GetSpeed(&speed);
        s_F.speed = static_cast<uint8_t>(speed);
        const uint8_t kind = UsbDesc_SelectSpeedByte(UsbDesc_GetLayout(), speed);
        // The layout byte of the current speed decides the class version. Any other function there
        // gives 0, which switches the class requests and the streams off.
        s_F.version = kind == kUsbFnAudio10 ? 0x10 : kind == kUsbFnAudio20 ? 0x20 : 0;
        UsbAudioEvent e{};
        e.subEvent = 2;
        e.id = s_F.version;
        e.isFloat = static_cast<uint8_t>(speed == 1 ? 0 : speed == 2 ? 1 : speed == 3 ? 2 : 3);
        Notify(5, &e);
        Notify(3, &value);
        return 0;
    }
    default:
        return kUsbNotSupported;
    }
}

// Starts or stops a stream as the core configures its endpoint; only isochronous endpoints count.
// Playback hangs on its feedback endpoint 0x82, and 0x02 is ignored, so the pair is started once.
int32_t EndpointHook(int32_t ep, uint8_t attributes, uint32_t maxPacket)
{
    if (s_F.version == 0 || (attributes & 3) != 1)
        return 0;
    const Stream* st = ep == 0x81 ? &s_F.record : ep == 0x82 ? &s_F.playback : nullptr;
    if (!st)
        return 0;
    // Stopping first clears active, without which StartStream would return early. A maxPacket of 0
    // leaves the stream stopped.
    StopStream(st->interface);
    if (maxPacket != 0)
        StartStream(st->interface);
    return 0;
}

const UsbClassHandlers kHandlers = {StateHook, RequestHook, EndpointHook};

// Rounds towards zero to a multiple of the resolution: -100 with resolution 30 gives -90. A
// resolution of 0 leaves the value as it is and avoids the division.
int16_t CutToward(int16_t v, int16_t res)
{
    return res ? static_cast<int16_t>(v / res * res) : v;
}

void FillUnit(Channel* c, uint32_t n, uint8_t muteCaps, uint8_t volumeCaps)
{
    for (uint32_t i = 0; i < n; i++)
        c[i] = {muteCaps, 0, volumeCaps, 0, s_F.minimum, s_F.maximum, s_F.resolution};
}

}  // namespace

int32_t UsbAudio_Open(const UsbAudioParams* p)
{
    if (!p)
        return -31001;
    s_F = Function{};
    s_F.callback = p->callback;
    s_F.resolution = p->resolution;
    s_F.minimum = CutToward(p->minimum, p->resolution);
    s_F.maximum = CutToward(p->maximum, p->resolution);
    s_F.defaultRate = p->defaultRate;
    s_F.playback = {0, 0, 0, 0x02, UsbHw_IsoStart, UsbHw_IsoStop};
    s_F.record = {0, 0, 0, 0x81, UsbHw_IsoStart, UsbHw_IsoStop};
    s_F.feedback = {0, 0, 0, 0x82, UsbHw_IsoStart, UsbHw_IsoStop};
    const uint32_t layout = UsbDesc_GetLayout();
    // Each of the three low bytes of the layout names one function, so a device with both class
    // versions gets both sets of units and rates prepared. Unit 6 gets no capabilities, so its
    // mute and volume requests are declined.
    for (uint32_t i = 0; i < 3; i++) {
        const uint8_t kind = static_cast<uint8_t>(layout >> (8 * i));
        if (kind == kUsbFnAudio10) {
            FillUnit(s_Unit5, 9, 3, 3);
            FillUnit(s_Unit6, 9, 0, 0);
            s_RateFF = s_RateFE = p->defaultRate;
        } else if (kind == kUsbFnAudio20) {
            s_Selector = 1;
            s_Clock28 = p->defaultRate;
            FillUnit(s_Unit0A, 3, 0, 3);
        }
    }
    const int32_t pb = UsbDesc_InterfaceNumber(kUsbSlotPlayback), rc = UsbDesc_InterfaceNumber(kUsbSlotRecord);
    // 0xFF marks an interface that the descriptors do not have; StreamOf relies on the same
    // descriptor lookup.
    s_F.playback.interface = s_F.feedback.interface = static_cast<uint8_t>(pb >= 0 ? pb : 0xFF);
    s_F.record.interface = static_cast<uint8_t>(rc >= 0 ? rc : 0xFF);
    // Registered last, so the hooks find the streams, units and rates already set up.
    if (UsbCore_RegisterGroup(kUsbGroupAudio, &kHandlers) != kUsbOk)
        return -31004;
    s_Open = true;
    return 0;
}

int32_t UsbAudio_Close(void)
{
    s_F.callback = nullptr;
    s_Open = false;
    return UsbCore_RegisterGroup(kUsbGroupAudio, nullptr) == kUsbOk ? 0 : -31004;
}

int32_t UsbAudio_SetVolume(uint32_t direction, uint32_t channel, int16_t value)
{
    // Writes the 1.0 and the 2.0 playback unit alike, so the volume is the same whichever version
    // the host selects. Unit 0x0A has three channels, which limits channel to 0 to 2. No event is
    // sent.
    if (direction != 1)
        return -31001;  // the record feature unit of Audio Class 2.0 does not exist
    Channel* a = ChannelOf(5, channel);
    Channel* b = ChannelOf(0x0A, channel);
    if (!a || !b)
        return -31001;
    a->current = value;
    b->current = value;
    return 0;
}

uint8_t UsbAudio_Version(void)
{
    return s_F.version;
}

bool UsbAudio_StreamActive(uint32_t stream)
{
    const Stream& st = stream == 1 ? s_F.playback : stream == 0 ? s_F.record : s_F.feedback;
    return st.active != 0;
}

uint8_t UsbAudio_Alternate(uint32_t stream)
{
    return stream == 1 ? s_F.playback.alternate : s_F.record.alternate;
}

int16_t UsbAudio_Volume(uint8_t unit, uint32_t channel)
{
    const Channel* c = ChannelOf(unit, channel);
    return c ? c->current : 0;
}

uint32_t UsbAudio_Rate(uint8_t entity)
{
    const uint32_t* r = RateOf(entity);
    return r ? *r : 0;
}
