// The device core: tasks, transfer slots, event dispatch, control pipe and
// the class handler registry.
#include "panelfw/usb/usb_core.h"

#include "panelfw/usb/usb_desc.h"
#include "panelfw/usb/usb_hooks.h"
#include "panelfw/usb/usb_os.h"
#include "panelfw/usb/usb_std.h"

#include <cstring>
#include <initializer_list>

namespace {

UsbTransferSlot s_Slots[kUsbSlots];
// Maps an endpoint to its index in s_Slots, or -1. UsbCore_Reset must run before use: zeroed
// storage would send each endpoint to slot 0.
int8_t s_EpMap[32];

UsbOsHandle s_Mbx, s_Pool, s_Flags, s_Task, s_Relay;

struct Group {
    uint8_t kind;
    const UsbClassHandlers* table;
};
Group s_Groups[4];
// Null-terminated, in order of registration. Four groups and the terminator fit in the six
// entries.
const UsbClassHandlers* s_Tables[6];
// Interface number to index in s_Tables, -1 for none; s_EpGroup does the same for endpoints. Both
// are rebuilt whole at each change of registration.
int8_t s_IfMap[6];
int8_t s_EpGroup[32];
UsbDeviceStateCallback s_StateCallback;

const UsbTransferRequest kNoRequest = {};

// Device-to-host endpoints take the upper half: 0x02 becomes 2 and 0x81 becomes 17.
uint32_t MapIndex(int32_t ep)
{
    return ((static_cast<uint32_t>(ep) & 0x80) ? 16u : 0u) + (static_cast<uint32_t>(ep) & 0x0F);
}

// Bits 4 to 6 must be clear. Without this check 0x91 would fold onto index 17 and be taken for
// 0x81.
bool ValidEp(int32_t ep)
{
    return ep >= 0 && ep <= 0xFF && (ep & 0x70) == 0;
}

UsbTransferSlot* SlotOf(int32_t ep)
{
    if (!ValidEp(ep))
        return nullptr;
    const int8_t i = s_EpMap[MapIndex(ep)];
    return i >= 0 ? &s_Slots[i] : nullptr;
}

// The endpoint descriptors of both speeds' configuration sets, for the
// controller's FIFO plan: their count.
UsbEndpointDescriptor s_Endpoints[2 * kUsbMaxListEntries];

// Gathers endpoint descriptors for speeds 1 and 2. A speed without a configuration list is
// skipped, and entries too short for an endpoint descriptor are passed over, so the copy does not
// read past them.
uint32_t CollectEndpoints(void)
{
    uint32_t n = 0;
    for (uint32_t speed = 1; speed <= 2; speed++) {
        const uint8_t* const* list = nullptr;
        if (UsbDesc_GetList(kUsbDescConfiguration, speed, &list) != 0 || !list)
            continue;
        for (uint32_t i = 0; list[i] && i < kUsbMaxListEntries; i++) {
            const uint8_t* d = list[i];
            if (d[1] == kUsbDescEndpoint && d[0] >= sizeof(UsbEndpointDescriptor))
                std::memcpy(&s_Endpoints[n++], d, sizeof(UsbEndpointDescriptor));
        }
    }
    return n;
}

// The control endpoints must be bound at all times, or setup requests could not be answered; each
// full unbind therefore ends here.
void BindZero(void)
{
    for (int32_t ep : {0x00, 0x80})
        UsbCore_BindEndpoint(ep);
}

// Takes the slot's pending code (the only claim on a request): whoever gets
// a non-zero code completes the request, the other finds 0 and stays away.
uint8_t Claim(UsbTransferSlot* s)
{
    UsbOs_CriticalEnter();
    const uint8_t code = s->pending;
    s->pending = 0;
    UsbOs_CriticalExit();
    return code;
}

// Runs the request's callback. pending is already 0 at this point, so the callback may queue the
// next transfer on the same endpoint, as the status stage after a data stage does.
void Deliver(UsbTransferSlot* s, uint8_t code, int32_t status)
{
    const UsbTransferRequest& r = s->request;
    if (!r.callback)
        return;
    uintptr_t info = r.argument;
    if (code == 3 && r.counting) {
        // A counting read hands over a result record instead of the bare argument: 512 asked and
        // 412 left gives 100 received. The record lives in the slot, so the callback should take
        // what it needs before it returns.
        const int32_t left = r.remaining < 0 ? 0 : r.remaining;
        s->result.argument = r.argument;
        s->result.received = r.total - static_cast<uint32_t>(left);
        info = reinterpret_cast<uintptr_t>(&s->result);
    }
    r.callback(code, status, s->endpoint, info);
}

// Completion from "UsbTask".
void Complete(UsbTransferSlot* s, int32_t status)
{
    const uint8_t code = Claim(s);
    if (code)
        Deliver(s, code, status);
}

// Claiming first means that a request which has just completed is not reported twice. The endpoint
// is silenced before the callback hears kUsbAborted, as that callback may already start something
// new.
int32_t AbortSlot(UsbTransferSlot* s)
{
    const uint8_t code = Claim(s);
    if (!code)
        return kUsbNothingToAbort;
    UsbHw_EpNak(s->endpoint);
    UsbHw_EpIntDisable(s->endpoint);
    Deliver(s, code, kUsbAborted);
    return kUsbOk;
}

int32_t AbortAll(void)
{
    // Free slots carry endpoint -2 and are skipped.
    for (UsbTransferSlot& s : s_Slots) {
        if (s.endpoint != -2)
            AbortSlot(&s);
    }
    return kUsbOk;
}

// Endpoint -1 stands for all slots; -2 is the mark of a free slot and is refused.
int32_t DoAbort(int32_t ep)
{
    if (ep == -1)
        return AbortAll();
    if (ep == -2)
        return kUsbBadArg;
    UsbTransferSlot* s = SlotOf(ep);
    if (!s)
        return kUsbBadArg;
    return AbortSlot(s);
}

// One packet of a write; false when the driver refused it.
bool SendPacket(UsbTransferSlot* s, bool first)
{
    UsbTransferRequest& r = s->request;
    // The driver takes as much as fits one packet and writes the amount back into len; buffer and
    // remaining move on by that much.
    uint32_t len = r.remaining > 0 ? static_cast<uint32_t>(r.remaining) : 0;
    const int32_t rc = UsbHw_EpWrite(s->endpoint, len ? r.buffer : nullptr, &len);
    if (rc != kUsbOk && rc != kUsbShort)
        return false;
    r.buffer += len;
    r.remaining -= static_cast<int32_t>(len);
    const bool full = rc == kUsbOk;
    // A transfer that ends on a full packet looks unfinished to the host, so an empty packet
    // follows unless noZlp is set. With 64-byte packets, 128 bytes go out as 64, 64 and 0.
    const bool more = r.remaining > 0 || (full && !r.noZlp);
    if (!first && !more)
        UsbHw_EpNak(s->endpoint);
    UsbHw_EpSetInMode(s->endpoint, more ? 1 : 0);
    return true;
}

// Runs in the task for message 4. The slot is checked again because the request may have been
// aborted while its message waited in the mailbox. A driver refusal reaches the caller through the
// callback, not the return value.
int32_t StartWrite(int32_t ep)
{
    UsbTransferSlot* s = SlotOf(ep);
    if (!s || s->pending != 4)
        return kUsbBadArg;
    if (!SendPacket(s, true))
        Complete(s, kUsbFailed);
    return kUsbOk;
}

int32_t StartRead(int32_t ep)
{
    UsbTransferSlot* s = SlotOf(ep);
    if (!s || s->pending != 3)
        return kUsbBadArg;
    // A zero-length read is valid: the status stage of a device-to-host request is one.
    uint32_t len = s->request.remaining > 0 ? static_cast<uint32_t>(s->request.remaining) : 0;
    const int32_t rc = UsbHw_EpRead(ep, s->request.buffer, &len);
    if (rc != kUsbOutArmed) {
        Complete(s, kUsbFailed);
        return kUsbOk;
    }
    // The endpoint's interrupt is enabled only once the driver has armed the read; otherwise the
    // request is completed as failed.
    UsbHw_EpIntEnable(ep);
    return kUsbOk;
}

// Codes 1 and 2 move no data: the request's callback is simply run in the task, with the code as
// its first argument and status 0. If it was aborted meanwhile, nothing happens.
int32_t CompleteWithCode(int32_t ep, uint8_t code)
{
    UsbTransferSlot* s = SlotOf(ep);
    if (!s)
        return kUsbBadArg;
    UsbOs_CriticalEnter();
    const bool mine = s->pending != 0;
    s->pending = 0;
    UsbOs_CriticalExit();
    if (mine)
        Deliver(s, code, 0);
    return kUsbOk;
}

// ---- events ----

void OnSession(UsbTransferSlot*)
{
    uint32_t valid = 0;
    UsbHw_GetSession(&valid);
    if (!valid) {
        UsbHw_Disconnect();
        UsbHw_FlushFifo(-1);
        // The abort has to come before the unbinding, which wipes the slots: pending requests
        // would otherwise vanish without their callbacks. The classes are told last.
        AbortAll();
        UsbCore_UnbindEndpoint(-1);
    } else {
        UsbHw_Connect();
    }
    UsbCore_NotifyGroups(kUsbHookSession, valid);
}

void OnSuspendResume(UsbTransferSlot*)
{
    uint32_t awake = 1;
    UsbHw_IsAwake(&awake);
    // Going to sleep aborts transfers but keeps the endpoints bound, so after waking they can be
    // used again without a new configuration.
    if (!awake) {
        UsbHw_FlushFifo(-1);
        AbortAll();
    }
    UsbCore_NotifyGroups(kUsbHookActivity, awake);
}

// Silences the endpoints, ends their requests and unbinds all but the control pair, then resets
// the standard request state. The classes hear of it only when that is done.
void OnBusReset(UsbTransferSlot*)
{
    UsbHw_EpNak(-1);
    UsbHw_FlushFifo(-1);
    AbortAll();
    UsbCore_UnbindEndpoint(-1);
    UsbStd_Reset();
    UsbCore_NotifyGroups(kUsbHookBusReset, 1);
}

void Stall(const UsbSetup& s)
{
    const bool in = (s.bmRequestType & 0x80) != 0;
    const bool data = s.wLength != 0;
    // Picks the endpoint of the stage that comes next. A read with data, or a write without any,
    // continues towards the host and stalls 0x80; a write with data stalls 0x00.
    UsbHw_EpStall(in == data ? 0x80 : 0x00, 1);
}

// Offers a request to the class that owns the interface or endpoint named in wIndex. kUsbOk ends
// it, and kUsbNotHandled passes it on to the standard code.
void OnSetup(UsbTransferSlot*)
{
    UsbSetup s{};
    if (UsbHw_ReadSetup(&s) != kUsbOk) {
        Stall(s);
        return;
    }
    const uint32_t recipient = s.bmRequestType & 0x1F;
    if (recipient >= 1 && recipient <= 3) {
        int32_t index = -1;
        int32_t rc = kUsbNotSupported;
        if (recipient == 1)
            rc = UsbCore_FindGroup(&index, 1, s.wIndex & 0xFF);
        else if (recipient == 2)
            rc = UsbCore_FindGroup(&index, 2, s.wIndex & 0xFF);
        if (rc == kUsbOk && index >= 0 && s_Tables[index] && s_Tables[index]->request) {
            const int32_t answer = s_Tables[index]->request(s.bmRequestType & 0x60u, &s);
            if (answer == kUsbOk)
                return;
            // Any other answer is a refusal: the pipe is stalled and the standard code does not
            // get to see the request.
            if (answer != kUsbNotHandled) {
                Stall(s);
                return;
            }
        }
    }
    // The standard code gets only requests with type bits 0 and a number up to 12; whatever it
    // does not accept is stalled.
    if ((s.bmRequestType & 0x60) != 0 || s.bRequest > 12 || UsbStd_Request(&s) != kUsbOk)
        Stall(s);
}

void OnOutProgress(UsbTransferSlot* s)
{
    if (!s)
        return;
    if (s->pending != 3) {
        // A status packet whose read was aborted (suspend, session end): the
        // driver still expects it taken, or it reports it for ever.
        if (s->endpoint == 0x00) {
            uint32_t none = 0;
            UsbHw_EpReadDone(0x00, nullptr, &none);
        }
        return;
    }
    UsbTransferRequest& r = s->request;
    // room goes in as the space left and comes back as the bytes taken.
    uint32_t room = r.remaining > 0 ? static_cast<uint32_t>(r.remaining) : 0;
    const int32_t rc = UsbHw_EpReadDone(s->endpoint, r.buffer, &room);
    r.buffer += room;
    r.remaining -= static_cast<int32_t>(room);
    int32_t status = 1;  // 1: keep waiting
    if (rc == kUsbShort || rc == kUsbMore) {
        // A counting read ends at a short packet or a full buffer. An exact read waits until the
        // whole length is in, so a short packet alone does not end it.
        if (r.counting)
            status = (rc == kUsbShort || r.remaining <= 0) ? 0 : 1;
        else
            status = r.remaining <= 0 ? 0 : 1;
    } else {
        status = kUsbFailed;
    }
    if (status == 1)
        return;
    // The endpoint is quietened before completion, because the callback may arm it again at once.
    UsbHw_EpNak(s->endpoint);
    UsbHw_EpIntDisable(s->endpoint);
    Complete(s, status);
}

void OnInProgress(UsbTransferSlot* s)
{
    if (!s || s->pending != 4)
        return;
    if (!SendPacket(s, false))
        Complete(s, kUsbFailed);
}

// The last packet has gone out, so the write is reported done. An abort that came first has
// cleared pending, and the event is then ignored.
void OnInDone(UsbTransferSlot* s)
{
    if (!s || s->pending != 4)
        return;
    UsbHw_EpNak(s->endpoint);
    Complete(s, kUsbOk);
}

// Drains the driver's event queue in one go, so several interrupts may share one message.
// UsbHw_EndEvents is called only when nothing is left.
int32_t ProcessEvents(int32_t)
{
    for (;;) {
        uint8_t ev = kUsbEvNone;
        int32_t ep = -1;
        if (UsbHw_NextEvent(&ev, &ep) != kUsbOk) {
            UsbHw_EndEvents();
            return kUsbOk;
        }
        // Looked up anew for each event, as an earlier reset or session event in the same run may
        // have unbound the endpoint.
        UsbTransferSlot* s = ep >= 0 ? SlotOf(ep) : nullptr;
        switch (ev) {
        case kUsbEvSession:
            OnSession(s);
            break;
        case kUsbEvSuspendResume:
            OnSuspendResume(s);
            break;
        case kUsbEvBusReset:
            OnBusReset(s);
            break;
        case kUsbEvSetup:
            OnSetup(s);
            break;
        case kUsbEvOutDone:
            if (s)
                OnOutProgress(s);
            break;
        case kUsbEvInContinue:
            if (s)
                OnInProgress(s);
            break;
        case kUsbEvInDone:
            if (s)
                OnInDone(s);
            break;
        default:
            break;
        }
    }
}

// Carries out one message code. Codes 1 to 4 and 7 arrive through the mailbox; 5 and 6 are called
// straight from UsbCore_Post, in the caller's context.
int32_t Handle(uint32_t code, int32_t parameter)
{
    switch (code) {
    case 1:
    case 2:
        return CompleteWithCode(parameter, static_cast<uint8_t>(code));
    case 3:
        return StartRead(parameter);
    case 4:
        return StartWrite(parameter);
    case 5:
        return DoAbort(parameter);
    case 6:
        return UsbHw_EpStall(parameter, 1);
    case 7:
        return ProcessEvents(parameter);
    default:
        return kUsbNotSupported;
    }
}

// Body of UsbTask. Transfers are started and driver events handled here one after another, so
// these steps do not overlap.
void RequestLoop(uintptr_t)
{
    for (;;) {
        UsbCoreMessage m{};
        if (UsbOs_MbxReceive(s_Mbx, &m, -1) != kUsbOsOk)
            continue;
        UsbOs_PoolFree(s_Pool, nullptr);
        Handle(m.code & 0xFF, m.parameter);
    }
}

// Turns the interrupt's flag into an ordinary message 7, so event handling takes its turn among
// the transfer requests. Interrupts that come before the flag is read merge into one message,
// which is enough since ProcessEvents drains the queue.
void InterruptRelay(uintptr_t)
{
    for (;;) {
        uint32_t bits = 0;
        if (UsbOs_FlagWait(s_Flags, 1, kUsbOsWaitAny, &bits, -1) != kUsbOsOk)
            continue;
        void* block = nullptr;
        UsbOs_PoolAlloc(s_Pool, &block);
        const UsbCoreMessage m = {0, 7, -1};
        if (UsbOs_MbxSend(s_Mbx, &m) != kUsbOsOk)
            UsbOs_PoolFree(s_Pool, block);
    }
}

const UsbOsTaskRecord kRelayRecord = {0, 0, InterruptRelay, 2, 1024, 0, "UsbF_TaskIntr"};
const UsbOsTaskRecord kTaskRecord = {0, 0, RequestLoop, 2, 2560, 0, "UsbTask"};

// Creates and starts one task into *slot, which must be empty.
int32_t StartTask(UsbOsHandle* slot, const UsbOsTaskRecord* record)
{
    if (*slot)
        return kUsbNotInit;
    if (!(*slot = UsbOs_TaskCreate(record)))
        return -30201;
    // On failure the handle stays in the slot, so that UsbCore_Stop can still delete the task.
    if (UsbOs_TaskStart(*slot, 0) != kUsbOsOk)
        return -30204;
    return kUsbOk;
}

int32_t PostRequest(uint32_t code, int32_t ep, const UsbTransferRequest& r)
{
    // A null buffer is allowed only for zero length, as the status stages use it.
    if (r.remaining != 0 && !r.buffer)
        return kUsbBadArg;
    return UsbCore_Post(code, ep, &r);
}

// ---- registry ----

int32_t Rebuild(void)
{
    for (const UsbClassHandlers*& t : s_Tables)
        t = nullptr;
    for (int8_t& m : s_IfMap)
        m = -1;
    for (int8_t& m : s_EpGroup)
        m = -1;
    int8_t n = 0;
    for (const Group& g : s_Groups) {
        if (!g.table)
            continue;
        // The index counts registered groups only and is the position in s_Tables, which the maps
        // must agree with.
        const int8_t index = n;
        switch (g.kind) {
        case kUsbGroupAudio:
            for (uint32_t slot : {kUsbSlotAudioControl, kUsbSlotPlayback, kUsbSlotRecord}) {
                const int32_t i = UsbDesc_InterfaceNumber(slot);
                if (i >= 0 && i < 6)
                    s_IfMap[i] = index;
            }
            // The audio endpoints are fixed numbers, while the interface numbers come from the
            // descriptors and may be absent.
            for (int32_t ep : {0x02, 0x81, 0x82})
                s_EpGroup[MapIndex(ep)] = index;
            break;
        case kUsbGroupMidi: {
            const int32_t i = UsbDesc_InterfaceNumber(kUsbSlotMidiStreaming);
            if (i >= 0 && i < 6)
                s_IfMap[i] = index;
            for (int32_t ep : {0x03, 0x84})
                s_EpGroup[MapIndex(ep)] = index;
            break;
        }
        // Owns no interface or endpoint: it takes part in notifications only.
        case kUsbGroupState:
            break;
        default:
            return kUsbRegistryFull;
        }
        s_Tables[n++] = g.table;
    }
    // UsbCore_NotifyGroups walks the list up to this null.
    s_Tables[n] = nullptr;
    return kUsbOk;
}

int32_t StateEvent(uint32_t code, uint32_t value)
{
    static const uint32_t kKinds[4] = {kUsbStateSession, kUsbStateActivity, kUsbStateBusReset, kUsbStateConfigured};
    // The hook code is the index into kKinds, so the range is checked before the lookup.
    if (code > 3)
        return kUsbNotSupported;
    if (s_StateCallback)
        s_StateCallback(kKinds[code], 0, &value);
    return kUsbOk;
}
int32_t StateRequest(uint32_t, const UsbSetup*)
{
    return kUsbNotHandled;
}
int32_t StateEndpoint(int32_t, uint8_t, uint32_t)
{
    return kUsbOk;
}
const UsbClassHandlers kStateHandlers = {StateEvent, StateRequest, StateEndpoint};

}  // namespace

// ---- life cycle ----

int32_t UsbCore_Reset(void)
{
    for (UsbTransferSlot& s : s_Slots) {
        s = UsbTransferSlot{};
        // -2 marks a slot as free. This must be done before BindZero, which looks for free slots;
        // a zeroed slot would pass for endpoint 0.
        s.endpoint = -2;
    }
    for (int8_t& m : s_EpMap)
        m = -1;
    BindZero();
    UsbHw_ResetState();
    for (Group& g : s_Groups)
        g = Group{};
    s_StateCallback = nullptr;
    Rebuild();
    UsbStd_Reset();
    return kUsbOk;
}

// Starts from a clean stop, then creates each object before the task that waits on it: pool and
// mailbox before UsbTask, the flag before the relay. Any failure releases what has been created so
// far.
int32_t UsbCore_Start(void)
{
    UsbCore_Stop();
    int32_t rc = kUsbOk;
    const UsbOsPoolRecord pool = {0, 9, 12};
    const UsbOsMbxRecord mbx = {12, 9};
    const UsbOsFlagRecord flags = {kUsbOsClearOnWake, 0, "UsbF_TaskIntr_flg"};
    if (s_Pool)
        rc = kUsbNotInit;
    else if (!(s_Pool = UsbOs_PoolCreate(&pool)))
        rc = -30203;
    if (rc == kUsbOk) {
        if (s_Mbx)
            rc = kUsbNotInit;
        else if (!(s_Mbx = UsbOs_MbxCreate(&mbx)))
            rc = -30202;
    }
    if (rc == kUsbOk)
        rc = StartTask(&s_Task, &kTaskRecord);
    if (rc == kUsbOk) {
        if (s_Flags)
            rc = kUsbNotInit;
        else if (!(s_Flags = UsbOs_FlagCreate(&flags)))
            rc = -30209;
    }
    if (rc == kUsbOk)
        rc = StartTask(&s_Relay, &kRelayRecord);
    if (rc != kUsbOk) {
        UsbCore_Shutdown();
        return rc;
    }
    // The controller comes last, when both tasks are there to take its interrupts.
    // CollectEndpoints fills s_Endpoints and returns the count.
    return UsbHw_Init(s_Endpoints, CollectEndpoints());
}

int32_t UsbCore_Stop(void)
{
    // The hardware is shut down first, so that it raises no more interrupts for objects about to
    // be deleted. Each task then goes before the objects it waits on.
    const int32_t rc = UsbHw_Term();
    if (s_Relay) {
        UsbOs_TaskSuspend(s_Relay);
        UsbOs_TaskDelete(s_Relay);
        s_Relay = nullptr;
    }
    if (s_Flags) {
        UsbOs_FlagDelete(s_Flags);
        s_Flags = nullptr;
    }
    UsbOsHandle self = nullptr;
    UsbOs_GetTaskId(&self);
    // A task cannot delete itself and then carry on cleaning up. If UsbTask is the caller, its own
    // deletion is put off to the end.
    const bool fromTask = s_Task && self == s_Task;
    if (s_Task && !fromTask) {
        UsbOs_TaskSuspend(s_Task);
        UsbOs_TaskDelete(s_Task);
        s_Task = nullptr;
    }
    if (s_Mbx) {
        UsbOs_MbxDelete(s_Mbx);
        s_Mbx = nullptr;
    }
    if (s_Pool) {
        UsbOs_PoolDelete(s_Pool);
        s_Pool = nullptr;
    }
    if (fromTask) {
        // The handle is cleared first, since nothing after the self-deletion can be relied on to
        // run.
        s_Task = nullptr;
        UsbOs_TaskDeleteSelf();
    }
    return rc;
}

int32_t UsbCore_Shutdown(void)
{
    UsbCore_Stop();
    UsbHw_Term();
    return kUsbOk;
}

bool UsbCore_IsStarted(void)
{
    return s_Task != nullptr;
}

// ---- requests ----

int32_t UsbCore_Post(uint32_t code, int32_t parameter, const UsbTransferRequest* request)
{
    if (!request || code == 0)
        return kUsbBadArg;
    // Abort and stall skip the mailbox and act before the call returns. An aborted request's
    // callback therefore runs in the caller's context, not in UsbTask.
    if (code == 5 || code == 6)
        return Handle(code, parameter);
    if (code == 7) {
        // Code 7 only sets the flag, by the call that fits the context, because the interrupt
        // routine comes through here.
        const int32_t rc = UsbOs_IsInIsr() ? UsbOs_FlagSetFromIsr(s_Flags, 1) : UsbOs_FlagSet(s_Flags, 1);
        return rc == kUsbOsOk ? static_cast<int32_t>(kUsbOk) : -30210;
    }
    UsbTransferSlot* s = SlotOf(parameter);
    if (!s)
        return kUsbBadArg;
    UsbOs_CriticalEnter();
    // One request per endpoint. Test and set share a critical section, so two callers cannot both
    // take the slot.
    if (s->pending) {
        UsbOs_CriticalExit();
        return kUsbSlotBusy;
    }
    s->request = *request;
    s->pending = static_cast<uint8_t>(code);
    UsbOs_CriticalExit();
    void* block = nullptr;
    if (UsbOs_PoolAlloc(s_Pool, &block) != kUsbOsOk) {
        // The slot is freed again, or the endpoint would stay busy for good. The error goes to the
        // caller by return value, without a callback.
        s->pending = 0;
        return -30206;
    }
    const UsbCoreMessage m = {0, code, parameter};
    if (UsbOs_MbxSend(s_Mbx, &m) != kUsbOsOk) {
        UsbOs_PoolFree(s_Pool, block);
        s->pending = 0;
        return -30205;
    }
    return kUsbPending;
}

// Ends at a short packet or a full buffer; the received count reaches the callback in its result
// record. The buffer must stay valid until then.
int32_t UsbCore_Read(int32_t ep, uint8_t* buffer, uint32_t length, uint32_t*, int32_t wait, UsbCoreCallback callback,
                     uintptr_t argument)
{
    const UsbTransferRequest r = {0, static_cast<int32_t>(length), length, buffer, 1, 0, wait, callback, argument};
    return PostRequest(3, ep, r);
}

// Ends only when the whole length has arrived, and the callback gets the bare argument. This suits
// control data, whose length the setup packet has fixed.
int32_t UsbCore_ReadExact(int32_t ep, uint8_t* buffer, uint32_t length, int32_t wait, UsbCoreCallback callback,
                          uintptr_t argument)
{
    const UsbTransferRequest r = {0, static_cast<int32_t>(length), length, buffer, 0, 0, wait, callback, argument};
    return PostRequest(3, ep, r);
}

int32_t UsbCore_Write(int32_t ep, const uint8_t* buffer, uint32_t length, uint32_t noZlp, int32_t wait,
                      UsbCoreCallback callback, uintptr_t argument)
{
    const UsbTransferRequest r = {noZlp,    static_cast<int32_t>(length), length, const_cast<uint8_t*>(buffer), 0, 0,
                                  wait,     callback,                     argument};
    return PostRequest(4, ep, r);
}

int32_t UsbCore_Abort(int32_t ep)
{
    return UsbCore_Post(5, ep, &kNoRequest);
}

// ---- binding ----

int32_t UsbCore_BindEndpoint(int32_t ep)
{
    // Binding a bound endpoint again keeps its slot and any request in it.
    if (!ValidEp(ep) || s_EpMap[MapIndex(ep)] >= 0)
        return kUsbOk;
    for (uint32_t i = 0; i < kUsbSlots; i++) {
        if (s_Slots[i].endpoint == -2) {
            s_Slots[i] = UsbTransferSlot{};
            s_Slots[i].endpoint = ep;
            s_EpMap[MapIndex(ep)] = static_cast<int8_t>(i);
            return kUsbOk;
        }
    }
    return kUsbOk;
}

int32_t UsbCore_UnbindEndpoint(int32_t ep)
{
    if (ep == -1) {
        for (UsbTransferSlot& s : s_Slots) {
            s = UsbTransferSlot{};
            s.endpoint = -2;
        }
        for (int8_t& m : s_EpMap)
            m = -1;
        BindZero();
        return kUsbOk;
    }
    UsbTransferSlot* s = SlotOf(ep);
    if (!s)
        return kUsbBadArg;
    // The slot is wiped without a callback, so a pending request must be aborted beforehand.
    s_EpMap[MapIndex(ep)] = -1;
    *s = UsbTransferSlot{};
    s->endpoint = -2;
    return kUsbOk;
}

const UsbTransferSlot* UsbCore_SlotOf(int32_t ep)
{
    return SlotOf(ep);
}

// ---- registry ----

int32_t UsbCore_RegisterGroup(uint8_t kind, const UsbClassHandlers* table)
{
    if (table) {
        Group* free = nullptr;
        for (Group& g : s_Groups) {
            if (!g.table) {
                free = &g;
                break;
            }
        }
        if (!free)
            return kUsbRegistryFull;
        *free = {kind, table};
    } else {
        // The remaining groups are copied together without gaps, which keeps their order; a null
        // table removes each group of that kind.
        uint32_t out = 0;
        Group kept[4] = {};
        for (const Group& g : s_Groups) {
            if (g.table && g.kind != kind)
                kept[out++] = g;
        }
        std::memcpy(s_Groups, kept, sizeof kept);
    }
    const int32_t rc = Rebuild();
    return rc == kUsbOk ? kUsbOk : rc;
}

int32_t UsbCore_GetGroupTables(const UsbClassHandlers* const** list)
{
    if (!list)
        return kUsbBadArg;
    *list = s_Tables;
    return kUsbOk;
}

int32_t UsbCore_FindGroup(int32_t* index, uint32_t kind, uint32_t number)
{
    int8_t i = -1;
    if (kind == 1) {
        // s_IfMap has six entries, and the number comes from the host's wIndex.
        if (number > 5)
            return kUsbNotSupported;
        i = s_IfMap[number];
    } else if (kind == 2) {
        if (number > 0xFF || (number & 0x70) != 0)
            return kUsbNotSupported;
        i = s_EpGroup[MapIndex(static_cast<int32_t>(number))];
    } else {
        return kUsbNotSupported;
    }
    if (i < 0)
        return kUsbNotSupported;
    if (index)
        *index = i;
    return kUsbOk;
}

// The callback is attached as a class group of its own, so state changes reach it by the same path
// as the audio and MIDI classes. Null detaches it.
int32_t UsbCore_SetStateCallback(UsbDeviceStateCallback callback)
{
    if (callback) {
        s_StateCallback = callback;
        if (UsbCore_RegisterGroup(kUsbGroupState, &kStateHandlers) != kUsbOk)
            return -31004;
        return kUsbOk;
    }
    s_StateCallback = nullptr;
    if (UsbCore_RegisterGroup(kUsbGroupState, nullptr) != kUsbOk)
        return -31004;
    return kUsbOk;
}

void UsbCore_NotifyGroups(uint32_t code, uint32_t value)
{
    for (const UsbClassHandlers* const* t = s_Tables; *t; t++) {
        if ((*t)->event)
            (*t)->event(code, value);
    }
}

// Passes an endpoint's new setting to the class that owns it; an endpoint without an owner is
// ignored.
void UsbCore_EndpointConfigured(int32_t ep, uint8_t attributes, uint32_t maxPacket)
{
    int32_t index = -1;
    if (UsbCore_FindGroup(&index, 2, static_cast<uint32_t>(ep)) != kUsbOk || index < 0)
        return;
    const UsbClassHandlers* t = s_Tables[index];
    if (t && t->endpointConfigured)
        t->endpointConfigured(ep, attributes, maxPacket);
}

// ---- control pipe stages ----

int32_t UsbCore_StatusStage(uint32_t direction, UsbCoreCallback callback, uintptr_t argument)
{
    // A status stage is an empty transfer: a zero-length write for 0x80, a zero-length read
    // otherwise. Queued counts as success.
    const int32_t rc = direction == 0x80 ? UsbCore_Write(0x80, nullptr, 0, 0, kUsbNoWait, callback, argument)
                                         : UsbCore_ReadExact(0x00, nullptr, 0, kUsbNoWait, callback, argument);
    return rc == kUsbPending ? kUsbOk : rc;
}

void UsbCore_StatusAfterData(uint32_t, int32_t, int32_t, uintptr_t info)
{
    // Meant as the callback of a data stage write, with the argument pointing to a UsbStatusStage
    // that outlives the transfer. A counting read would pass its result record here instead.
    const UsbStatusStage* st = reinterpret_cast<const UsbStatusStage*>(info);
    if (st)
        UsbCore_StatusStage(st->direction, st->callback, st->argument);
}

// The interrupt routine's message: bit 0 of "UsbF_TaskIntr_flg".
void UsbCore_IsrMessage(void)
{
    UsbCore_Post(7, -1, &kNoRequest);
}
