// The USB-MIDI class function.
#include "panelfw/usb/usb_midi.h"

#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_dma.h"
#include "panelfw/usb/usb_os.h"

#include <cstring>
#include <initializer_list>

namespace {

// Events for the class task. Together they fill 0x3F, the mask TaskLoop waits on and filters by,
// so a new bit needs that mask widened too.
constexpr uint32_t kTryReceive = 0x01, kReceived = 0x02, kSent = 0x04, kReportActive = 0x08,
                   kReportInactive = 0x10, kStop = 0x20;
// StartReceive wants 384 free bytes in each ring in use, so with this size reception pauses once a
// ring holds more than 640 bytes.
constexpr int32_t kRingSize = 1024;

// Changed by StateMachine, open and close, and read without a lock by the task and the public
// calls.
volatile uint8_t s_State;
int32_t s_SendPorts, s_ReceivePorts;
UsbMidiCallback s_Callback;
uint32_t s_ActiveReported;
// Handed from Trampoline to the task. Each is stored before its flag is raised, so the task finds
// the value in place when it sees the flag.
volatile int32_t s_SendStatus, s_RxBytes;
UsbOsHandle s_Task, s_CloseSem, s_Flags;
UsbMidiRing s_Rings[2];
uint8_t s_RingStore[2][kRingSize];
// Nonzero while a read is outstanding; it keeps StartReceive from queuing a second one into the
// same buffer.
volatile uint32_t s_RxUnderWay;
// Guards the indexes and counts of the rings, which the task fills and UsbMidi_Receive drains.
UsbOsHandle s_RxLock;
// With s_SendLength and s_SendPort this describes the one send in progress. UsbMidi_Send and
// ProcessSent change the three under s_SendLock.
volatile uint32_t s_SendUnderWay;
int32_t s_SendLength, s_SendPort;
UsbOsHandle s_SendLock;

// What the core has told us about our endpoints. A zero endpoint means there is none at present,
// and the transfer and abort helpers then refuse with kUsbMidiWrongState.
struct EndpointRecord {
    volatile uint32_t haltAbort;
    uint32_t outMaxPacket;
    uint32_t outEp;
    uint32_t inEp;
    void (*stateCallback)(uint32_t code, uint32_t value);
};
EndpointRecord s_Ep;

void Flag(uint32_t bits)
{
    // There is no group before open creates it or after close deletes it; a completion arriving
    // then raises nothing.
    if (s_Flags)
        UsbOs_FlagSet(s_Flags, bits);
}
void Unflag(uint32_t bits)
{
    // UsbOs_FlagClear takes the bits to keep, hence the complement.
    if (s_Flags)
        UsbOs_FlagClear(s_Flags, ~bits);
}

// ---- endpoint transfers ----

void Trampoline(uint32_t code, int32_t status, int32_t, uintptr_t info)
{
    // Code 4 ends a write and code 3 a read. An abort made while haltAbort is set gets its own
    // status, so the application can tell a halt cleared by the host from its own cancel.
    if (code == 4) {
        s_SendStatus = (status == kUsbAborted && s_Ep.haltAbort) ? kUsbMidiHaltAborted : status;
        Flag(kSent);
    } else if (code == 3) {
        // For a read the info argument points to the result record. Without one the count is 0,
        // which ProcessReceive takes as no data before asking for the next read.
        const UsbReadResult* r = reinterpret_cast<const UsbReadResult*>(info);
        s_RxBytes = r ? static_cast<int32_t>(r->received) : 0;
        Flag(kReceived);
    }
}

int32_t SendTransfer(const uint8_t* buffer, uint32_t length)
{
    if (!s_Ep.inEp)
        return kUsbMidiWrongState;
    // The call does not wait, so kUsbPending means the transfer was started and is turned into 0.
    // The real outcome comes later through Trampoline.
    const int32_t rc =
        UsbCore_Write(static_cast<int32_t>(s_Ep.inEp), buffer, length, 1, kUsbNoWait, Trampoline, 0);
    return rc == kUsbPending ? 0 : rc;
}

int32_t ReceiveTransfer(uint8_t* buffer)
{
    if (!s_Ep.outEp || !s_Ep.outMaxPacket)
        return kUsbMidiWrongState;
    // Asks for one maximum-size packet. No result record is passed because the count arrives
    // through Trampoline.
    const int32_t rc = UsbCore_Read(static_cast<int32_t>(s_Ep.outEp), buffer, s_Ep.outMaxPacket, nullptr, kUsbNoWait,
                                    Trampoline, 0);
    return rc == kUsbPending ? 0 : rc;
}

int32_t AbortOut(void)
{
    return s_Ep.outEp ? UsbCore_Abort(static_cast<int32_t>(s_Ep.outEp)) : kUsbMidiWrongState;
}
int32_t AbortIn(void)
{
    return s_Ep.inEp ? UsbCore_Abort(static_cast<int32_t>(s_Ep.inEp)) : kUsbMidiWrongState;
}

// ---- rings ----

void RingPut(UsbMidiRing& r, uint8_t b)
{
    r.storage[r.head] = b;
    r.head = r.head + 1 >= r.size ? 0 : r.head + 1;
    // A full ring loses its oldest byte: at 1024 held, the new byte has just overwritten the one
    // at tail, count reaches 1025, tail steps on and count returns to 1024. The caller holds
    // s_RxLock.
    if (++r.count > r.size) {
        r.tail = r.tail + 1 >= r.size ? 0 : r.tail + 1;
        r.count = r.size;
    }
}

void EmptyRings(void)
{
    UsbOs_SemTake(s_RxLock);
    for (int32_t p = 0; p < s_ReceivePorts; p++)
        s_Rings[p].head = s_Rings[p].tail = s_Rings[p].count = 0;
    UsbOs_SemGive(s_RxLock);
}

// ---- state machine ----

const uint8_t kNext[7][4] = {
    {0, 1, 1, 1},  // session ended
    {0, 1, 2, 3},  // session valid
    {0, 1, 3, 3},  // suspended
    {0, 1, 2, 2},  // resumed
    {0, 1, 1, 1},  // bus reset
    {0, 1, 1, 1},  // unconfigured
    {0, 2, 2, 3},  // configured
};

// Turns a core event into a row of kNext and the present state into its column. Configured in
// state 1 gives 2, suspend takes 2 to 3 and resume takes 3 back to 2. Column 0 is all zeros, so no
// event can bring a closed function to life.
void StateMachine(uint32_t code, uint32_t value)
{
    uint32_t row;
    switch (code) {
    case kUsbHookSession:
        row = value ? 1 : 0;
        break;
    case kUsbHookActivity:
        row = value ? 3 : 2;
        break;
    case kUsbHookBusReset:
        row = 4;
        break;
    case kUsbHookConfigured:
        row = value ? 6 : 5;
        break;
    default:
        return;
    }
    const uint8_t old = s_State;
    // The table has four columns; a larger state would index past the row.
    if (old > 3)
        return;
    const uint8_t next = kNext[row][old];
    s_State = next;
    if (next == kUsbMidiActive && old != kUsbMidiActive) {
        // Everything left from an earlier session goes before the flags are raised, so the task
        // starts receiving into empty rings and no half-collected message leaks into the new
        // session.
        std::memset(UsbDma_Arena()->midiTx, 0, sizeof UsbDma_Arena()->midiTx);
        UsbMidi_ResetEncoders();
        EmptyRings();
        // A read from before the reset or reconfiguration no longer counts; left set, this would
        // make StartReceive refuse for good.
        s_RxUnderWay = 0;
        // A pending inactive report is withdrawn but not lost: TaskLoop reports inactive first
        // when it finds kReportActive with s_ActiveReported still set.
        Unflag(kReportInactive);
        Flag(kTryReceive | kReportActive);
    } else if (old == kUsbMidiActive && next != kUsbMidiActive) {
        Unflag(kTryReceive | kReportActive);
        Flag(kReportInactive);
    }
}

// ---- group 6 ----

int32_t EventHook(uint32_t code, uint32_t value)
{
    // Session end, bus reset and deconfiguration all take the endpoints away.
    const bool clear = (code == kUsbHookSession && value == 0) || code == kUsbHookBusReset ||
                       (code == kUsbHookConfigured && value == 0);
    // Configured with neither endpoint handed to us is passed on as unconfigured. EndpointHook
    // must therefore have run before this event arrives.
    if (code == kUsbHookConfigured && value != 0 && !s_Ep.inEp && !s_Ep.outEp) {
        s_Ep.outEp = s_Ep.inEp = s_Ep.outMaxPacket = 0;
        value = 0;
    } else if (clear) {
        s_Ep.outEp = s_Ep.inEp = s_Ep.outMaxPacket = 0;
    }
    // Called after the endpoints are cleared, so whoever sees the new state also sees the matching
    // endpoint record. It is null until open has registered the handlers.
    if (s_Ep.stateCallback)
        s_Ep.stateCallback(code, value);
    return 0;
}

int32_t RequestHook(uint32_t, const UsbSetup* s)
{
    // This is the standard CLEAR_FEATURE request for ENDPOINT_HALT. The transfer on that endpoint
    // is aborted, yet the answer stays kUsbNotHandled, so the hook only adds the abort.
    if (s->bmRequestType == 0x02 && s->bRequest == 1 && s->wValue == 0) {
        if (s_Ep.inEp && s->wIndex == s_Ep.inEp) {
            // Raised just around the abort, so it marks a completion that is delivered before
            // AbortIn returns.
            s_Ep.haltAbort = 1;
            AbortIn();
            s_Ep.haltAbort = 0;
        } else if (s_Ep.outEp && s->wIndex == s_Ep.outEp) {
            AbortOut();
        }
    }
    return kUsbNotHandled;
}

int32_t EndpointHook(int32_t ep, uint8_t attributes, uint32_t maxPacket)
{
    // The low two attribute bits give the transfer type and 2 is bulk; other endpoints are
    // ignored.
    if ((attributes & 3) != 2)
        return 0;
    // Bit 7 marks IN. The address is kept with that bit, 0x84 for instance, so RequestHook can
    // compare it directly with wIndex.
    if (ep & 0x80) {
        s_Ep.inEp = static_cast<uint32_t>(ep);
    } else {
        s_Ep.outEp = static_cast<uint32_t>(ep);
        s_Ep.outMaxPacket = maxPacket;
    }
    return 0;
}

const UsbClassHandlers kHandlers = {EventHook, RequestHook, EndpointHook};

// ---- task ----

void StartReceive(void)
{
    if (s_State != kUsbMidiActive || s_RxUnderWay)
        return;
    for (int32_t p = 0; p < s_ReceivePorts; p++) {
        // One transfer may carry bytes for either port, so each ring needs the room. A 512-byte
        // transfer holds 128 packets of at most 3 MIDI bytes, which is 384. When room is short
        // nothing is retried here; UsbMidi_Receive raises kTryReceive after draining.
        if (s_Rings[p].size - s_Rings[p].count < 384)
            return;
    }
    // Setting the mark after the call is in time, since ProcessReceive runs in this same task and
    // cannot clear it earlier.
    if (ReceiveTransfer(UsbDma_Arena()->midiRx) == 0)
        s_RxUnderWay = 1;
}

void ProcessReceive(int32_t n)
{
    if (n >= 4) {
        UsbMidiReceiveEvent ev[2] = {{0, 0}, {1, 0}};
        const uint8_t* buf = UsbDma_Arena()->midiRx;
        UsbOs_SemTake(s_RxLock);
        // A tail shorter than four bytes is not a packet and is left out.
        for (int32_t i = 0; i + 4 <= n; i += 4) {
            if (buf[i] == 0)
                continue;
            uint8_t bytes[3];
            uint32_t port = 0;
            const int32_t count = UsbMidi_Decode(buf + i, bytes, &port);
            // The cable number can be as high as 15. This test also keeps the index inside ev and
            // s_Rings.
            if (count == 0 || port >= static_cast<uint32_t>(s_ReceivePorts))
                continue;
            ev[port].bytes += static_cast<uint32_t>(count);
            for (int32_t k = 0; k < count; k++)
                RingPut(s_Rings[port], bytes[k]);
        }
        UsbOs_SemGive(s_RxLock);
        // The callback runs after the lock is given back, because it may call UsbMidi_Receive,
        // which takes the same lock. Each port gets one event with the total for the transfer.
        for (int32_t p = 0; p < s_ReceivePorts; p++) {
            if (ev[p].bytes > 0)
                s_Callback(2, &ev[p]);
        }
    }
    // The flag is acted on in a later pass of TaskLoop, by which time s_RxUnderWay is already 0.
    // This runs for short or empty reads too, so reception goes on.
    Flag(kTryReceive);
    s_RxUnderWay = 0;
}

void ProcessSent(void)
{
    UsbMidiSendEvent ev{};
    bool had = false;
    UsbOs_SemTake(s_SendLock);
    // The send is copied out and closed under the lock, and the callback follows outside it, so
    // the application can start its next send from there. A kSent with no send under way is
    // dropped.
    if (s_SendUnderWay) {
        ev = {static_cast<uint32_t>(s_SendPort), static_cast<uint32_t>(s_SendLength), s_SendStatus};
        s_SendUnderWay = 0;
        had = true;
    }
    UsbOs_SemGive(s_SendLock);
    if (!had)
        return;
    // Both kinds of abort become event 4. Any other failure comes as event 3, with the error in
    // the status field.
    s_Callback(ev.status == kUsbAborted || ev.status == kUsbMidiHaltAborted ? 4 : 3, &ev);
}

void TaskLoop(uintptr_t)
{
    for (;;) {
        uint32_t seen = 0;
        if (UsbOs_FlagWait(s_Flags, 0x3F, kUsbOsWaitAny, &seen, -1) != kUsbOsOk)
            continue;
        seen &= 0x3F;
        // Clears just the bits taken in this pass; one raised since the wait stays and ends the
        // next wait at once.
        UsbOs_FlagClear(s_Flags, ~seen);
        // Finished transfers are reported before a state change or stop seen in the same pass, so
        // their events reach the application before the inactive event.
        if (seen & kSent)
            ProcessSent();
        if (seen & kReceived)
            ProcessReceive(s_RxBytes);
        // If the link dropped and came back before the task ran, the application still gets event
        // 1 and then event 0, never two active events in a row.
        if ((seen & (kReportActive | kReportInactive | kStop)) && s_ActiveReported) {
            s_Callback(1, nullptr);
            s_ActiveReported = 0;
        }
        if (seen & kStop) {
            // Close waits for this. The callback is not used after it, and UsbOs_TaskExit parks
            // the task until close deletes it.
            UsbOs_SemGive(s_CloseSem);
            UsbOs_TaskExit();
        }
        if (seen & kReportActive) {
            s_Callback(0, nullptr);
            s_ActiveReported = 1;
        }
        if (seen & kTryReceive)
            StartReceive();
    }
}

const UsbOsTaskRecord kTaskRecord = {0, 0, TaskLoop, 3, 2560, 0, "MidiF_Task"};

}  // namespace

uint8_t UsbMidi_State(void)
{
    return s_State;
}

int32_t UsbMidi_Open(int32_t sendPorts, int32_t receivePorts, UsbMidiCallback callback)
{
    if (sendPorts < 1 || sendPorts > 2 || receivePorts < 1 || receivePorts > 2 || !callback)
        return kUsbMidiBadArg;
    if (s_State != kUsbMidiClosed)
        return kUsbMidiWrongState;
    s_SendPorts = sendPorts;
    s_ReceivePorts = receivePorts;
    s_Callback = callback;
    s_ActiveReported = 0;
    s_SendUnderWay = 0;
    s_RxUnderWay = 0;
    // Cleared before the handlers are registered, so endpoints reported from then on are not
    // wiped.
    s_Ep = EndpointRecord{};
    s_State = kUsbMidiOpen;
    const int32_t rc = UsbCore_RegisterGroup(kUsbGroupMidi, &kHandlers);
    if (rc != kUsbOk) {
        s_State = kUsbMidiClosed;
        return rc;
    }
    s_Ep.stateCallback = StateMachine;
    // Starts at one with a maximum of one, so both locks begin free.
    const UsbOsSemRecord lock = {0, 1, 1};
    s_SendLock = UsbOs_SemCreate(&lock);
    // Must come before the reset, which covers just the number of ports set here.
    UsbMidi_SetEncoderPorts(static_cast<uint32_t>(sendPorts));
    UsbMidi_ResetEncoders();
    for (int32_t p = 0; p < 2; p++)
        s_Rings[p] = UsbMidiRing{0, 0, 0, kRingSize, s_RingStore[p]};
    s_RxLock = UsbOs_SemCreate(&lock);
    const UsbOsFlagRecord flags = {0, 0, "MidiF_flg"};
    s_Flags = UsbOs_FlagCreate(&flags);
    // Starts empty, so close blocks until the task gives it.
    const UsbOsSemRecord close = {0, 0, 1};
    s_CloseSem = UsbOs_SemCreate(&close);
    // The task uses all four objects, so it is created once they all exist.
    s_Task = s_Flags && s_CloseSem && s_SendLock && s_RxLock ? UsbOs_TaskCreate(&kTaskRecord) : nullptr;
    if (!s_Task || UsbOs_TaskStart(s_Task, 0) != kUsbOsOk) {
        // Left closed with nothing held.
        if (s_Task)
            UsbOs_TaskDelete(s_Task);
        for (UsbOsHandle* h : {&s_SendLock, &s_RxLock, &s_CloseSem}) {
            if (*h)
                UsbOs_SemDelete(*h);
            *h = nullptr;
        }
        if (s_Flags)
            UsbOs_FlagDelete(s_Flags);
        s_Flags = s_Task = nullptr;
        UsbCore_RegisterGroup(kUsbGroupMidi, nullptr);
        s_Ep.stateCallback = nullptr;
        s_State = kUsbMidiClosed;
        return kUsbMidiWrongState;
    }
    return 0;
}

// Must not be called from the event callback: that runs in the task which has to give s_CloseSem,
// and it would wait for itself. Closing an already closed function returns 0.
int32_t UsbMidi_Close(void)
{
    if (s_State == kUsbMidiClosed)
        return 0;
    // Aborted while the task still runs, so an abort that completes here is reported as event 4
    // before the stop is handled.
    if (s_SendUnderWay)
        AbortIn();
    Flag(kStop);
    UsbOs_SemTake(s_CloseSem);
    UsbOs_TaskSuspend(s_Task);
    UsbOs_TaskDelete(s_Task);
    s_Task = nullptr;
    UsbOs_FlagDelete(s_Flags);
    s_Flags = nullptr;
    UsbOs_SemDelete(s_CloseSem);
    s_CloseSem = nullptr;
    // By now the task and flag group are gone, so the completion of this read wakes nobody. Its
    // lock goes afterwards.
    if (s_RxUnderWay)
        AbortOut();
    UsbOs_SemDelete(s_RxLock);
    s_RxLock = nullptr;
    UsbOs_SemDelete(s_SendLock);
    s_SendLock = nullptr;
    UsbCore_RegisterGroup(kUsbGroupMidi, nullptr);
    s_Ep.stateCallback = nullptr;
    s_State = kUsbMidiClosed;
    return 0;
}

int32_t UsbMidi_Send(int32_t port, const uint8_t* bytes, int32_t length)
{
    if (port < 0 || port >= s_SendPorts || !bytes || length < 1 || length > 1024)
        return kUsbMidiBadArg;
    if (s_State != kUsbMidiActive || !s_Ep.inEp)
        return kUsbMidiWrongState;
    UsbOs_SemTake(s_SendLock);
    // The transmit buffer belongs to the transfer until ProcessSent clears the mark, so a second
    // send is turned away before it can overwrite it.
    if (s_SendUnderWay) {
        UsbOs_SemGive(s_SendLock);
        return kUsbMidiBusy;
    }
    uint8_t* tx = UsbDma_Arena()->midiTx;
    uint32_t packets = 0;
    for (int32_t i = 0; i < length; i++) {
        uint8_t p[4];
        const int32_t rc = UsbMidi_Encode(static_cast<uint32_t>(port), bytes[i], p);
        if (rc == kUsbMidiPacket || rc == kUsbMidiPacketFeedAgain) {
            // 256 packets are 1024 bytes. The limit on length does not ensure this: 768 bytes of
            // three-byte messages fill the buffer, while real-time bytes take a packet each.
            if (packets >= 256) {
                UsbOs_SemGive(s_SendLock);
                return kUsbMidiBadArg;
            }
            std::memcpy(tx + 4 * packets++, p, 4);
            // The packet closed an unfinished System Exclusive message and the byte itself was not
            // used, so the loop presents it again.
            if (rc == kUsbMidiPacketFeedAgain)
                i--;
        }
    }
    // The bytes so far make no complete packet, as with a lone 0x90. The encoder keeps them, and a
    // later call can finish the message.
    if (packets == 0) {
        UsbOs_SemGive(s_SendLock);
        return kUsbMidiNoPacket;
    }
    // Recorded before the transfer starts and with the lock held, so a quick completion makes
    // ProcessSent wait and then find the full record.
    s_SendPort = port;
    s_SendLength = length;
    s_SendUnderWay = 1;
    const int32_t rc = SendTransfer(tx, packets * 4);
    if (rc != 0)
        s_SendUnderWay = 0;
    UsbOs_SemGive(s_SendLock);
    return rc != 0 ? rc : length;
}

int32_t UsbMidi_Cancel(void)
{
    if (s_State != kUsbMidiActive)
        return kUsbMidiWrongState;
    // Only asks for the abort; the outcome reaches the application through the callback.
    if (s_SendUnderWay)
        AbortIn();
    return 0;
}

int32_t UsbMidi_Receive(int32_t port, uint8_t* buffer, int32_t capacity)
{
    if (port < 0 || port >= s_ReceivePorts || !buffer || capacity <= 0)
        return kUsbMidiBadArg;
    // Bytes already in the ring can be read in the suspended state too, since the rings are
    // emptied on becoming active and not on leaving that state.
    if (s_State == kUsbMidiClosed)
        return kUsbMidiWrongState;
    UsbMidiRing& r = s_Rings[port];
    UsbOs_SemTake(s_RxLock);
    // Never waits: an empty ring gives 0.
    const int32_t n = r.count < capacity ? r.count : capacity;
    for (int32_t i = 0; i < n; i++) {
        buffer[i] = r.storage[r.tail];
        r.tail = r.tail + 1 >= r.size ? 0 : r.tail + 1;
    }
    r.count -= n;
    UsbOs_SemGive(s_RxLock);
    // StartReceive may have held back for want of room, and nothing else would wake it after this
    // drain.
    Flag(kTryReceive);
    return n;
}

int32_t UsbMidi_RxAvailable(int32_t port)
{
    if (port < 0 || port >= s_ReceivePorts)
        return kUsbMidiBadArg;
    if (s_State == kUsbMidiClosed)
        return kUsbMidiWrongState;
    // Read without the lock, so it is a momentary figure that the task may raise at once.
    return s_Rings[port].count;
}
