/*
 * Moves data blocks between the shared windows and the MIDI ports, with one prepare, one apply and
 * one stream at a time. A request waits in a slot until NextPrepare sends it, and the callback for
 * its answer may start a stream. The first chunk goes at once and later ones follow
 * acknowledgements. Meanwhile ordinary messages to that port wait in the hold ring and one long
 * message waits in the pending buffer; acknowledgements, stream ends and ticks try them again.
 * Locks nest in the order stream, hold, count.
 */
#include "panelfw/Core/midi/midi_data.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_ble.h"
#include "panelfw/Core/os.h"
#include "platform/shm_window/shm_window.h"

#include <cstring>

namespace {

// A semaphore of maximum 1 that knows its holder: a call that comes back into
// the engine from inside a send (a full USB queue aborting the stream) finds
// its lock already held by its own task and goes on without it.
struct Lock {
    SemaphoreHandle_t sem;
    TaskHandle_t owner;
    uint32_t held;
};

// Returns whether this call took the lock, and Give needs that answer back: a nested call gets
// false and must not release what its outer caller holds. Only the holder can find its own handle
// in owner while held is set, so the check itself needs no lock.
bool Take(Lock& l)
{
    if (!l.sem)
        return false;  // before MidiData_Init
    const TaskHandle_t self = xTaskGetCurrentTaskHandle();
    if (__atomic_load_n(&l.held, __ATOMIC_ACQUIRE) && __atomic_load_n(&l.owner, __ATOMIC_RELAXED) == self)
        return false;
    OS_SemTake(l.sem, kOsWaitForever);
    __atomic_store_n(&l.owner, self, __ATOMIC_RELAXED);
    __atomic_store_n(&l.held, 1u, __ATOMIC_RELEASE);
    return true;
}

// Does not wait, and unlike Take it also fails when the calling task already holds the lock, so on
// false the caller has to skip its work.
bool TryTake(Lock& l)
{
    if (!l.sem || OS_SemTryTake(l.sem) != kOsOk)
        return false;
    __atomic_store_n(&l.owner, xTaskGetCurrentTaskHandle(), __ATOMIC_RELAXED);
    __atomic_store_n(&l.held, 1u, __ATOMIC_RELEASE);
    return true;
}

void Give(Lock& l, bool taken)
{
    if (!taken)
        return;
    // The marks are cleared before the semaphore is given; cleared afterwards, they could wipe
    // those of the next holder.
    __atomic_store_n(&l.held, 0u, __ATOMIC_RELEASE);
    __atomic_store_n(&l.owner, static_cast<TaskHandle_t>(nullptr), __ATOMIC_RELAXED);
    OS_SemGive(l.sem);
}

// One waiting request; a non-null callback marks the slot as filled.
struct Slot {
    MidiPort* port;
    uint32_t type;
    uint32_t argument;
    MidiDataReady callback;
};

struct Engine {
    Slot slots[2];
    struct {
        uint32_t inFlight;
        MidiPort* port;
        MidiDataReady callback;
        uint32_t startMs;
    } prepare;
    struct {
        uint32_t inFlight;
        MidiPort* port;
        MidiDataApplied callback;
    } apply;
    struct {
        uint32_t active;
        MidiPort* port;
        MidiDataFill fill;
        SysExStream* record;
        uint32_t chunks;
        uint32_t bytes;
        uint32_t lastMs;
        // Writes of the port's kind still unacknowledged when the stream began. With 2 owed, the
        // first two acknowledgements only lower this count, and the third sends the second chunk.
        int32_t owed;
    } stream;
    // Raw writes awaiting an acknowledgement, indexed by the lowest bit of the port kind.
    int32_t unacked[2];
    struct {
        uint8_t bytes[kMidiDataHoldRing];
        uint32_t read;
        uint32_t used;
        MidiPort* port;
        uint32_t flush;
    } hold;
    struct {
        uint8_t bytes[kMidiDataLongMax];
        uint32_t length;
        MidiPort* port;
        uint32_t have;
        // Set by an abort; TryStartPending then discards the message instead of sending it.
        uint32_t drop;
    } pending;
    SysExStream longRecord;
    // The long message being streamed has its own copy here, so that a newer one can fill pending
    // in the meantime.
    uint8_t longBody[kMidiDataHoldRing + 2];
};

Engine s_E;
Lock s_ReqLock, s_StreamLock, s_CountLock, s_HoldLock;

uint32_t Now()
{
    return OS_GetTick();
}

// Prefers rawSend because send may lead back into MidiData_PortSend, as it does for Bluetooth,
// where a chunk would land in the hold ring behind its own stream.
int32_t Raw(MidiPort* port, const uint8_t* bytes, uint32_t n)
{
    MidiSendFn f = port->rawSend ? port->rawSend : port->send;
    return f ? f(bytes, n) : -1;
}

void NextPrepare();
void EndStream();

// Hold ring (hold lock held).
void HoldEmpty()
{
    s_E.hold.read = 0;
    s_E.hold.used = 0;
    s_E.hold.port = nullptr;
}

uint8_t HoldAt(uint32_t i)
{
    return s_E.hold.bytes[(s_E.hold.read + i) % kMidiDataHoldRing];
}

// Each entry is a two-byte length, low byte first, then the message, and may wrap round the end of
// the ring. A 300-byte message stores 0x2C 0x01 and takes 302 bytes. The caller has already
// checked that it fits.
void HoldStore(MidiPort* port, const uint8_t* bytes, uint32_t n)
{
    uint32_t at = (s_E.hold.read + s_E.hold.used) % kMidiDataHoldRing;
    const uint8_t len[2] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    for (uint32_t i = 0; i < 2 + n; i++) {
        s_E.hold.bytes[at] = i < 2 ? len[i] : bytes[i - 2];
        at = (at + 1) % kMidiDataHoldRing;
    }
    s_E.hold.used += 2 + n;
    s_E.hold.port = port;
}

// Takes messages off the ring until one is sent. A message is removed before its send, so one that
// fails is lost and the next is tried. The static buffer relies on the hold lock.
void HoldReleaseOne(uint32_t kind)
{
    static uint8_t msg[kMidiDataHoldMax];
    while (s_E.hold.used > 0 && s_E.hold.port && s_E.hold.port->kind == kind) {
        MidiPort* port = s_E.hold.port;
        const uint32_t n = HoldAt(0) | static_cast<uint32_t>(HoldAt(1)) << 8;
        for (uint32_t i = 0; i < n; i++)
            msg[i] = HoldAt(2 + i);
        s_E.hold.read = (s_E.hold.read + 2 + n) % kMidiDataHoldRing;
        s_E.hold.used -= 2 + n;
        if (s_E.hold.used == 0)
            HoldEmpty();
        if (Raw(port, msg, n) == 0)
            break;
    }
}

// No write of that kind outstanding: no stream to it, every raw write of it
// acknowledged (hold lock held).
bool KindIdle(uint32_t kind)
{
    if (s_E.stream.active && s_E.stream.port && (s_E.stream.port->kind & 1) == kind)
        return false;
    const bool c = Take(s_CountLock);
    const int32_t owed = s_E.unacked[kind];
    Give(s_CountLock, c);
    return owed == 0;
}

// Flush the hold ring, or release one held message when its port's kind is
// idle, whatever runs to the other port (hold lock taken here).
void HoldAfter()
{
    const bool t = Take(s_HoldLock);
    // A flush comes before any release, so messages for a link that has gone are dropped rather
    // than sent.
    if (s_E.hold.flush) {
        HoldEmpty();
        s_E.hold.flush = 0;
    } else if (s_E.hold.used > 0 && s_E.hold.port && KindIdle(s_E.hold.port->kind & 1)) {
        HoldReleaseOne(s_E.hold.port->kind);
    }
    Give(s_HoldLock, t);
}

// Stream (stream lock held).
void SendChunk()
{
    MidiPort* port = s_E.stream.port;
    // A chunk is limited both by what the port can send at once and by the size of its tx area.
    const uint32_t cap = port->largestChunk < static_cast<int32_t>(kMidiPortTxArea)
                             ? static_cast<uint32_t>(port->largestChunk)
                             : kMidiPortTxArea;
    const int32_t n = s_E.stream.fill(port->tx, cap, s_E.stream.record);
    if (n < 0) {
        Log_Print(0, "[MidiData] tx fill failed at chunk %lu (limit %ld)",
                  static_cast<unsigned long>(s_E.stream.chunks), static_cast<long>(cap));
        return EndStream();
    }
    if (n == 0) {
        Log_Print(0, "[MidiData] tx done: bytes=%lu chunks=%lu port=%d", static_cast<unsigned long>(s_E.stream.bytes),
                  static_cast<unsigned long>(s_E.stream.chunks), port->kind);
        return EndStream();
    }
    if (Raw(port, port->tx, static_cast<uint32_t>(n)) != 0) {
        Log_Print(0, "[MidiData] tx failed at chunk %lu", static_cast<unsigned long>(s_E.stream.chunks));
        return EndStream();
    }
    // A failed send may have ended the stream from inside (a full queue).
    if (!s_E.stream.active)
        return;
    s_E.stream.chunks++;
    s_E.stream.bytes += static_cast<uint32_t>(n);
    // Restarts the stall clock; the next chunk waits for MidiData_Ack.
    s_E.stream.lastMs = Now();
}

void BeginStream(MidiPort* port, MidiDataFill fill, SysExStream* record)
{
    s_E.stream.port = port;
    s_E.stream.fill = fill;
    // Only the pointer is kept, so the record must stay valid until the stream ends: later chunks
    // are filled from it when acknowledgements arrive.
    s_E.stream.record = record;
    s_E.stream.chunks = 0;
    s_E.stream.bytes = 0;
    {
        const bool t = Take(s_CountLock);
        s_E.stream.owed = s_E.unacked[port->kind & 1];
        Give(s_CountLock, t);
    }
    s_E.stream.lastMs = Now();
    // Set last, so that whoever sees the stream active finds its other fields filled in.
    __atomic_store_n(&s_E.stream.active, 1u, __ATOMIC_RELEASE);
}

// Starts the pending long message when nothing else runs (stream lock held).
void TryStartPending()
{
    if (!s_E.pending.have || s_E.stream.active || __atomic_load_n(&s_E.prepare.inFlight, __ATOMIC_ACQUIRE))
        return;
    const bool t = Take(s_HoldLock);
    // Held messages go first; the pending one is tried again at a later acknowledgement, stream
    // end or tick.
    if (s_E.hold.used > 0) {
        Give(s_HoldLock, t);
        return;
    }
    s_E.pending.have = 0;
    if (s_E.pending.drop) {
        s_E.pending.drop = 0;
        Give(s_HoldLock, t);
        return;
    }
    const uint32_t n = s_E.pending.length;
    std::memcpy(s_E.longBody, s_E.pending.bytes, n);
    // A 100-byte message is passed as its first byte plus the 98 after it; its last byte is in
    // neither range.
    SysExStream_Init(&s_E.longRecord, s_E.longBody, 1, s_E.longBody + 1, static_cast<int32_t>(n - 2), 0, 0);
    BeginStream(s_E.pending.port, SysExStream_Fill, &s_E.longRecord);
    Give(s_HoldLock, t);
    SendChunk();
}

void EndStream()
{
    {
        // Cleared under the hold lock because MidiData_PortSend decides there whether to hold. A
        // message is thus either stored before this point, where HoldAfter finds it, or sees no
        // stream and is sent directly.
        const bool t = Take(s_HoldLock);
        __atomic_store_n(&s_E.stream.active, 0u, __ATOMIC_RELEASE);
        Give(s_HoldLock, t);
    }
    HoldAfter();
    TryStartPending();
}

void CheckStall()
{
    // The unsigned difference stays right when the tick wraps: from 0xFFFFFF00 to 0x00000100 is
    // 512. A wait of 4999 is still allowed and 5000 ends the stream.
    if (!s_E.stream.active || Now() - s_E.stream.lastMs <= kMidiDataStallMs)
        return;
    const uint32_t kind = s_E.stream.port->kind & 1;
    Log_Print(0, "[MidiData] tx stalled at chunk %lu port=%d", static_cast<unsigned long>(s_E.stream.chunks),
              s_E.stream.port->kind);
    {
        // Before the end, so that what waits for this kind may go.
        const bool t = Take(s_CountLock);
        s_E.unacked[kind] = 0;
        Give(s_CountLock, t);
    }
    EndStream();
}

// Ends a stalled stream before the caller looks at the state, so a lost acknowledgement cannot
// keep the engine busy for good.
bool TakeStream()
{
    const bool t = Take(s_StreamLock);
    CheckStall();
    return t;
}

// Sends the next waiting request, the editor's slot before the notify slot. It does nothing while
// a prepare is in flight, unless that one has waited beyond the stall limit and is given up.
void NextPrepare()
{
    const bool t = Take(s_ReqLock);
    Slot* s = s_E.slots[kMidiDataSlotEditor].callback ? &s_E.slots[kMidiDataSlotEditor]
              : s_E.slots[kMidiDataSlotNotify].callback ? &s_E.slots[kMidiDataSlotNotify]
                                                        : nullptr;
    if (!s) {
        Give(s_ReqLock, t);
        return;
    }
    if (s_E.prepare.inFlight) {
        const uint32_t waited = Now() - s_E.prepare.startMs;
        if (waited <= kMidiDataStallMs) {
            Give(s_ReqLock, t);
            return;
        }
        Log_Print(0, "[MidiData] prepare timeout ( %d ms )", static_cast<int>(waited));
        __atomic_store_n(&s_E.prepare.inFlight, 0u, __ATOMIC_RELEASE);
    }
    // A running stream may still be reading the incoming window, which a new prepare would
    // overwrite.
    if (__atomic_load_n(&s_E.stream.active, __ATOMIC_ACQUIRE)) {
        Give(s_ReqLock, t);
        return;
    }
    const uint32_t type = s->type;
    const uint32_t argument = s->argument;
    s_E.prepare.port = s->port;
    s_E.prepare.callback = s->callback;
    s_E.prepare.startMs = Now();
    // Marked in flight before the request leaves, since MidiData_Prepared ignores the callback of
    // an answer that finds nothing in flight.
    __atomic_store_n(&s_E.prepare.inFlight, 1u, __ATOMIC_RELEASE);
    *s = Slot{};
    Give(s_ReqLock, t);
    IpcReq_MidiDataPrepare(type, argument);
}

uint32_t WindowWord(uint32_t phys)
{
    // An address outside the mapped window reads as 0; the copy avoids any need for alignment.
    const uint8_t* p = static_cast<const uint8_t*>(ShmWindow_At(phys));
    uint32_t v = 0;
    if (p)
        std::memcpy(&v, p, 4);
    return v;
}

void SetWindowWord(uint32_t phys, uint32_t v)
{
    if (uint8_t* p = static_cast<uint8_t*>(ShmWindow_At(phys)))
        std::memcpy(p, &v, 4);
}

void CreateLock(Lock& l)
{
    // There is no way to run without the lock, so a failed creation parks the calling task here
    // for good.
    if (OS_SemCreate(&l.sem, 1) != kOsOk)
        for (;;)
            OS_Sleep(1000);
    l.owner = nullptr;
    l.held = 0;
}

// Channel 4.
uint32_t Word(const IpcMsgRef* m, uint32_t i, uint32_t fallback)
{
    // Word i needs 4 * (i + 1) bytes, so word 1 is read only from a payload of 8 or more; a
    // shorter one yields the fallback.
    return m->length >= 4 * (i + 1) ? IpcMessage_ReadU32(m->payload + 4 * i) : fallback;
}

void OnPrepareRes(const IpcMsgRef* m)
{
    if (m->length < 8)
        return MidiData_Prepared(1, 0);
    MidiData_Prepared(Word(m, 0, 1), Word(m, 1, 0));
}

void OnApplyRes(const IpcMsgRef* m)
{
    MidiData_Applied(Word(m, 0, 9));
}

void OnAbort(const IpcMsgRef* m)
{
    // Handles the finished Bluetooth write, good or bad. A payload too short for a result counts
    // as -1, which aborts a stream whose owed writes are all answered.
    MidiData_Ack(1, static_cast<int32_t>(Word(m, 0, 0xFFFFFFFFu)));
}

void OnBleRx(const IpcMsgRef* m)
{
    MidiBle_OnRx(m->payload, m->length);
}

void OnPortState(const IpcMsgRef* m)
{
    // An empty payload counts as link down.
    MidiBle_OnPortState(m->length >= 1 ? m->payload[0] : 0);
}

void OnMaxPayload(const IpcMsgRef* m)
{
    // Low byte first: 0xF4 0x00 means 244.
    if (m->length >= 2)
        MidiBle_OnMaxPayload(static_cast<uint16_t>(m->payload[0] | m->payload[1] << 8));
}

}  // namespace

void MidiData_RegisterLinkHandlers(void)
{
    g_IpcCh4Table[IPC_MIDI_MidiLinkPortState * kIpcKindCount + NTF] = OnPortState;
    g_IpcCh4Table[IPC_MIDI_MidiLinkMaxPayload * kIpcKindCount + NTF] = OnMaxPayload;
}

void MidiData_Init(void)
{
    // Wipes the whole engine state, so it has to come before the locks and handlers that let other
    // tasks in.
    std::memset(&s_E, 0, sizeof s_E);
    CreateLock(s_ReqLock);
    CreateLock(s_StreamLock);
    CreateLock(s_CountLock);
    CreateLock(s_HoldLock);
    // Bluetooth input and the engine's answers only from here: what came
    // before found no engine and is not answered (nor half-sent, then cut).
    MidiData_RegisterLinkHandlers();
    g_IpcCh4Table[IPC_MIDI_MidiLinkBleRx * kIpcKindCount + NTF] = OnBleRx;
    g_IpcCh4Table[IPC_MIDI_MidiDataPrepareReq * kIpcKindCount + RES] = OnPrepareRes;
    g_IpcCh4Table[IPC_MIDI_MidiLinkBleTxDone * kIpcKindCount + NTF] = OnAbort;
    g_IpcCh4Table[IPC_MIDI_MidiDataApply * kIpcKindCount + RES] = OnApplyRes;
    ApTimer_Start(kApTimerMidiData, MidiData_Tick, 0, 1000);
    SetWindowWord(kMidiDataWindowToCore, kMidiDataWindowMagic);
    SetWindowWord(kMidiDataWindowToCore + offsetof(MidiDataWindow, guard), kMidiDataWindowGuard);
    Log_Print(0, "[MidiData] shm 0x%08lX magic=0x%08lX guard=0x%08lX", static_cast<unsigned long>(kMidiDataWindowToPanel),
              static_cast<unsigned long>(WindowWord(kMidiDataWindowToPanel)),
              static_cast<unsigned long>(WindowWord(kMidiDataWindowToPanel + offsetof(MidiDataWindow, guard))));
}

void MidiData_Request(MidiPort* port, uint32_t type, uint32_t argument, MidiDataReady callback, uint32_t slot)
{
    if (!port || !callback)
        return;
    const bool t = Take(s_ReqLock);
    Slot& editor = s_E.slots[kMidiDataSlotEditor];
    Slot& notify = s_E.slots[kMidiDataSlotNotify];
    // A new request replaces the one waiting in its slot, whose callback is then not called. An
    // editor request of type 0 also removes a waiting notify request for the same port, and while
    // it waits such notify requests are ignored.
    if (slot == kMidiDataSlotEditor) {
        editor = Slot{port, type, argument, callback};
        if (type == 0 && notify.callback && notify.port == port)
            notify = Slot{};
    } else if (!(editor.callback && editor.type == 0 && editor.port == port)) {
        notify = Slot{port, type, argument, callback};
    }
    Give(s_ReqLock, t);
    NextPrepare();
}

uint8_t* MidiData_ApplyBuffer(void)
{
    // The caller writes its block here and then calls MidiData_Apply. Null while an apply is in
    // flight, because fxcore may still be reading the previous block.
    if (__atomic_load_n(&s_E.apply.inFlight, __ATOMIC_ACQUIRE))
        return nullptr;
    return static_cast<uint8_t*>(ShmWindow_At(kMidiDataWindowToCore + offsetof(MidiDataWindow, data)));
}

int32_t MidiData_Apply(MidiPort* port, uint32_t kind, uint32_t argument, uint32_t size, MidiDataApplied callback)
{
    if (!port || !callback || size < 1 || size > kMidiDataMax)
        return -1;
    const bool t = Take(s_ReqLock);
    if (s_E.apply.inFlight) {
        Give(s_ReqLock, t);
        Log_Print(0, "[MidiData] apply busy");
        return -1;
    }
    s_E.apply.port = port;
    s_E.apply.callback = callback;
    // Set before the request goes out, so that a quick answer is not ignored by MidiData_Applied.
    // If sending fails it is cleared again, and the caller gets -1 and no callback.
    __atomic_store_n(&s_E.apply.inFlight, 1u, __ATOMIC_RELEASE);
    Give(s_ReqLock, t);
    if (IpcReq_MidiDataApply(kind, argument, size) != 0) {
        __atomic_store_n(&s_E.apply.inFlight, 0u, __ATOMIC_RELEASE);
        return -1;
    }
    return 0;
}

void MidiData_Applied(uint32_t result)
{
    const bool t = Take(s_ReqLock);
    if (!s_E.apply.inFlight) {
        Give(s_ReqLock, t);
        return;
    }
    MidiPort* port = s_E.apply.port;
    MidiDataApplied cb = s_E.apply.callback;
    // Cleared and unlocked before the callback, which may therefore start the next apply itself.
    __atomic_store_n(&s_E.apply.inFlight, 0u, __ATOMIC_RELEASE);
    Give(s_ReqLock, t);
    Log_Print(0, "[MidiData] applied: result=%lu port=%d", static_cast<unsigned long>(result), port->kind);
    cb(port, result);
}

void MidiData_AbortApply(uint32_t kind)
{
    const bool t = Take(s_ReqLock);
    if (s_E.apply.inFlight && s_E.apply.port->kind == kind) {
        // The callback is not called, and an answer that comes later finds nothing in flight and
        // is ignored.
        __atomic_store_n(&s_E.apply.inFlight, 0u, __ATOMIC_RELEASE);
        Log_Print(0, "[MidiData] apply abort port=%d", static_cast<int>(kind));
    }
    Give(s_ReqLock, t);
}

void MidiData_CancelPort(MidiPort* port)
{
    const bool t = Take(s_ReqLock);
    // Only waiting requests are removed; a prepare already in flight keeps its port and callback.
    for (Slot& s : s_E.slots) {
        if (s.port == port)
            s = Slot{};
    }
    Give(s_ReqLock, t);
}

void MidiData_Prepared(uint32_t result, uint32_t size)
{
    bool t = Take(s_ReqLock);
    MidiPort* port = s_E.prepare.inFlight ? s_E.prepare.port : nullptr;
    MidiDataReady cb = s_E.prepare.inFlight ? s_E.prepare.callback : nullptr;
    Give(s_ReqLock, t);
    // The lock is free here, so the callback may make a new request, but inFlight stays set until
    // it returns. That keeps the next prepare and any pending long message from starting while it
    // works on the window.
    if (cb) {
        // A failure is only logged; the requester's callback is not called.
        if (result != 0 || size < 1 || size > kMidiDataMax) {
            Log_Print(0, "[MidiData] prepare failed: result=%lu size=%lu", static_cast<unsigned long>(result),
                      static_cast<unsigned long>(size));
        } else if (WindowWord(kMidiDataWindowToPanel) != kMidiDataWindowMagic ||
                   WindowWord(kMidiDataWindowToPanel + offsetof(MidiDataWindow, guard)) != kMidiDataWindowGuard) {
            Log_Print(0, "[MidiData] shm broken");
        } else {
            Log_Print(0, "[MidiData] prepared: size=%lu port=%d", static_cast<unsigned long>(size), port->kind);
            // The callback gets a pointer into the window, not a copy. It can start a stream from
            // it, because NextPrepare waits for that stream to end.
            cb(port, static_cast<const uint8_t*>(ShmWindow_At(kMidiDataWindowToPanel + offsetof(MidiDataWindow, data))), size);
        }
    }
    t = Take(s_ReqLock);
    __atomic_store_n(&s_E.prepare.inFlight, 0u, __ATOMIC_RELEASE);
    s_E.prepare.callback = nullptr;
    Give(s_ReqLock, t);
    t = TakeStream();
    TryStartPending();
    Give(s_StreamLock, t);
    NextPrepare();
}

// Sends the first chunk at once and returns -1 if another stream is running. 0 means only that the
// stream began: a first chunk that fails ends it without changing the result.
int32_t MidiData_StartStream(MidiPort* port, MidiDataFill fill, SysExStream* stream)
{
    if (!port || !fill || !stream || !(port->rawSend || port->send))
        return -1;
    const bool st = TakeStream();
    const bool h = Take(s_HoldLock);
    if (s_E.stream.active) {
        Give(s_HoldLock, h);
        Give(s_StreamLock, st);
        return -1;
    }
    BeginStream(port, fill, stream);
    Give(s_HoldLock, h);
    SendChunk();
    Give(s_StreamLock, st);
    return 0;
}

void MidiData_Ack(uint32_t kind, int32_t result)
{
    kind &= 1;
    const bool st = TakeStream();
    {
        const bool c = Take(s_CountLock);
        if (s_E.unacked[kind] > 0)
            s_E.unacked[kind]--;
        Give(s_CountLock, c);
    }
    // Acknowledgements carry no identity, so the order decides: owed ones belong to writes made
    // before the stream, and after them each good result sends one more chunk while a bad one ends
    // the stream.
    if (s_E.stream.active) {
        if (s_E.stream.port->kind == kind) {
            if (s_E.stream.owed > 0) {
                s_E.stream.owed--;
            } else if (result != 0) {
                Log_Print(0, "[MidiData] tx aborted at chunk %lu result=%ld",
                          static_cast<unsigned long>(s_E.stream.chunks), static_cast<long>(result));
                EndStream();
            } else {
                SendChunk();
            }
        }
    }
    // With no stream to this kind and nothing left unacknowledged, one held message goes out, so
    // the ring empties at the pace of the acknowledgements.
    HoldAfter();
    TryStartPending();
    Give(s_StreamLock, st);
    NextPrepare();
}

void MidiData_AbortKind(uint32_t kind)
{
    kind &= 1;
    const bool st = TakeStream();
    {
        const bool h = Take(s_HoldLock);
        // Only marked here: the ring is emptied by the next HoldAfter and the pending message by
        // TryStartPending. EndStream below runs both; without a stream they wait for a later
        // acknowledgement or tick.
        if (s_E.hold.used > 0 && s_E.hold.port && s_E.hold.port->kind == kind)
            s_E.hold.flush = 1;
        if (s_E.pending.have && s_E.pending.port->kind == kind)
            s_E.pending.drop = 1;
        Give(s_HoldLock, h);
    }
    {
        const bool c = Take(s_CountLock);
        s_E.unacked[kind] = 0;
        Give(s_CountLock, c);
    }
    if (s_E.stream.active && s_E.stream.port->kind == kind) {
        Log_Print(0, "[MidiData] tx abort at chunk %lu", static_cast<unsigned long>(s_E.stream.chunks));
        EndStream();
    }
    Give(s_StreamLock, st);
    NextPrepare();
}

void MidiData_EndStreamKind(uint32_t kind)
{
    const bool st = TakeStream();
    // Unlike MidiData_AbortKind, this keeps the held and pending messages and the count of
    // unacknowledged writes, since the link itself is still up.
    if (s_E.stream.active && s_E.stream.port->kind == kind) {
        Log_Print(0, "[MidiData] tx abort at chunk %lu", static_cast<unsigned long>(s_E.stream.chunks));
        EndStream();
    }
    Give(s_StreamLock, st);
    NextPrepare();
}

int32_t MidiData_PortSend(MidiPort* port, const uint8_t* bytes, uint32_t n)
{
    if (!port || !bytes || n == 0)
        return -1;
    // Single bytes from 0xF8 up are MIDI real-time messages, which may come between the bytes of a
    // SysEx message, so they do not wait.
    if (n == 1 && bytes[0] > 0xF7)
        return Raw(port, bytes, 1);
    const bool h = Take(s_HoldLock);
    const bool streaming = s_E.stream.active && s_E.stream.port == port;
    // Messages also wait while older ones are in the ring, or they would overtake them. A result
    // of 0 then means stored, not sent.
    if (streaming || (s_E.hold.used > 0 && s_E.hold.port == port)) {
        int32_t r = 0;
        // Three 640-byte messages with their lengths use 1926 of the 2048 bytes, so the next may
        // have at most 120. The ring serves one port at a time.
        if (n <= kMidiDataHoldMax && s_E.hold.used + n + 2 <= kMidiDataHoldRing &&
            (s_E.hold.used == 0 || s_E.hold.port == port)) {
            HoldStore(port, bytes, n);
        } else {
            Log_Print(0, "[MidiData] tx hold dropped: size=%ld used=%lu", static_cast<long>(n),
                      static_cast<unsigned long>(s_E.hold.used));
            r = -1;
        }
        Give(s_HoldLock, h);
        return r;
    }
    Give(s_HoldLock, h);
    return Raw(port, bytes, n);
}

// A message that fits in one chunk goes through the port's own send. A longer one becomes the
// single pending message, replacing any already there, and is streamed now or once the engine is
// free.
int32_t MidiPort_Send(MidiPort* port, const uint8_t* message, uint32_t n)
{
    if (!port || !message || n == 0)
        return -1;
    if (static_cast<int32_t>(n) <= port->largestChunk)
        return port->send ? port->send(message, n) : -1;
    // Accepts 3 to 2050 bytes, the size of both buffers: 2050 - 3 is 2047, and a length below 3
    // wraps to a huge number and is refused.
    if (n - 3 >= kMidiDataHoldRing) {
        Log_Print(0, "[MidiData] sysex size over: %ld", static_cast<long>(n));
        return -1;
    }
    const bool st = TakeStream();
    if (s_E.pending.have)
        Log_Print(0, "[MidiData] sysex tx pend overwritten");
    std::memcpy(s_E.pending.bytes, message, n);
    s_E.pending.length = n;
    s_E.pending.port = port;
    s_E.pending.drop = 0;
    s_E.pending.have = 1;
    if (!s_E.stream.active && !__atomic_load_n(&s_E.prepare.inFlight, __ATOMIC_ACQUIRE)) {
        // Idle: at once, whatever waits in the hold ring.
        const bool h = Take(s_HoldLock);
        s_E.pending.have = 0;
        std::memcpy(s_E.longBody, message, n);
        SysExStream_Init(&s_E.longRecord, s_E.longBody, 1, s_E.longBody + 1, static_cast<int32_t>(n - 2), 0, 0);
        BeginStream(port, SysExStream_Fill, &s_E.longRecord);
        Give(s_HoldLock, h);
        SendChunk();
    }
    Give(s_StreamLock, st);
    return 0;
}

void MidiData_Tick(void)
{
    // The timer must not wait for a sender; a skipped pass is made up by a later tick.
    if (!TryTake(s_StreamLock))
        return;
    CheckStall();
    HoldAfter();
    TryStartPending();
    Give(s_StreamLock, true);
}

void MidiData_CountWrite(uint32_t kind, int32_t delta)
{
    const bool c = Take(s_CountLock);
    s_E.unacked[kind & 1] += delta;
    // An abort may zero the count between a write and its taking back; 0 - 1 must then stay 0.
    if (s_E.unacked[kind & 1] < 0)
        s_E.unacked[kind & 1] = 0;
    Give(s_CountLock, c);
}

// These read single values without a lock, so two calls in a row may describe different moments.
uint32_t MidiData_IsStreaming(void) { return __atomic_load_n(&s_E.stream.active, __ATOMIC_ACQUIRE); }
uint32_t MidiData_IsPreparing(void) { return __atomic_load_n(&s_E.prepare.inFlight, __ATOMIC_ACQUIRE); }
uint32_t MidiData_IsApplying(void) { return __atomic_load_n(&s_E.apply.inFlight, __ATOMIC_ACQUIRE); }
int32_t MidiData_Unacked(uint32_t kind) { return __atomic_load_n(&s_E.unacked[kind & 1], __ATOMIC_RELAXED); }
uint32_t MidiData_HeldBytes(void) { return __atomic_load_n(&s_E.hold.used, __ATOMIC_RELAXED); }
