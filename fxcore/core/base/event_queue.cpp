#include "fxcore/core/base/event_queue.h"

#include "common/kos.h"

#include <cstdio>
#include <cstring>

// Every send into the mailbox happens under s_Lock and never waits, so whoever
// holds the lock can drain and put back without the mailbox filling under it,
// and nothing that holds the lock ever waits on the receiver.
static Mbx s_Mbx;
static sem_t s_Lock;

// Posters and maintenance, under s_Lock. Twice the depth: when the receiver puts
// events back into a full queue, the queued ones and the rest of its own are
// coalesced together.
static AppEvent s_Scratch[2 * kEventQueueDepth + 1];
// The receiver's drain, used by "Main" alone.
static AppEvent s_RxScratch[kEventQueueDepth + 1];

// Posters that found the queue full of events that do not coalesce wait here,
// without the lock, until an event is taken.
static pthread_mutex_t s_RoomMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t s_RoomCond = PTHREAD_COND_INITIALIZER;

static void s_SignalRoom(void)
{
    pthread_mutex_lock(&s_RoomMutex);
    pthread_cond_broadcast(&s_RoomCond);
    pthread_mutex_unlock(&s_RoomMutex);
}

static void s_WaitForRoom(void)
{
    pthread_mutex_lock(&s_RoomMutex);
    while (MbxCount(s_Mbx) >= kEventQueueDepth)
        pthread_cond_wait(&s_RoomCond, &s_RoomMutex);
    pthread_mutex_unlock(&s_RoomMutex);
}

// Polls up to max events into recs and writes the empty record behind them.
// Returns the number taken, terminator included.
static int s_Drain(AppEvent* recs, uint32_t max)
{
    uint32_t n = 0;
    while (n < max && MbxReceiveT(s_Mbx, &recs[n], 0) == 0)
        ++n;
    recs[n] = AppEvent_Empty();
    return static_cast<int>(n) + 1;
}

static void s_Delete(AppEvent* e)
{
    *e = AppEvent_Empty();
}

// Coalesces n records (the terminator counted) in place and returns how many
// are kept; the kept ones are at the front, the empty record behind them.
static int s_Coalesce(AppEvent* recs, int n)
{
    // The oldest copy of a system event stays.
    for (int i = 0; i < n; ++i) {
        if (recs[i].source != kEvSrcSystem)
            continue;
        for (int j = i + 1; j < n; ++j)
            if (AppEvent_Equals(&recs[j], &recs[i]))
                s_Delete(&recs[j]);
    }

    for (int i = n - 1; i >= 0; --i) {
        const AppEvent e = recs[i];
        if (e.source == kEvSrcMidiApp) {
            // The newest request of a kind stays.
            for (int j = 0; j < i; ++j)
                if (AppEvent_SameKind(&recs[j], &e))
                    s_Delete(&recs[j]);
        } else if (e.source == kEvSrcButton) {
            if (e.category == 3) {
                for (int j = 0; j < i; ++j)
                    if (recs[j].id == e.id)
                        s_Delete(&recs[j]);
            } else if (e.id == 6 || e.id == 7) {
                for (int j = 0; j < i; ++j)
                    if (AppEvent_Equals(&recs[j], &e))
                        s_Delete(&recs[j]);
            } else {
                s_Delete(&recs[i]);
            }
        }
    }

    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (!AppEvent_IsEmpty(&recs[i]))
            recs[kept++] = recs[i];
    recs[kept] = AppEvent_Empty();
    return kept;
}

// Under s_Lock: sends the records back in order; what does not fit is dropped.
static void s_SendKept(const AppEvent* recs, int n)
{
    for (int i = 0; i < n; ++i) {
        if (MbxSendT(s_Mbx, &recs[i], 0) == 0)
            continue;
        std::printf("[EventQueue][WARN] queue full, event dropped (%u, %u, %u, 0x%08X, %u)\n", recs[i].source,
                    recs[i].category, recs[i].id, recs[i].flag, recs[i].value);
    }
}

// Under s_Lock: drains, coalesces and puts back what is kept.
static void s_MakeRoom(void)
{
    int n = s_Drain(s_Scratch, kEventQueueDepth);
    if (n > 1)
        s_SendKept(s_Scratch, s_Coalesce(s_Scratch, n));
}

// "Main" puts back the events its drain took. It must not wait for room, since
// it is the one that makes room: when the queue is full, what is queued and the
// rest of its events are coalesced together and what still does not fit is dropped.
static void s_PutBack(const AppEvent* recs, int n)
{
    SemWait(&s_Lock);
    int i = 0;
    while (i < n && MbxSendT(s_Mbx, &recs[i], 0) == 0)
        ++i;
    if (i < n) {
        int queued = s_Drain(s_Scratch, kEventQueueDepth) - 1;
        int total = queued + (n - i);
        std::memcpy(&s_Scratch[queued], &recs[i], static_cast<std::size_t>(n - i) * sizeof(AppEvent));
        s_Scratch[total] = AppEvent_Empty();
        s_SendKept(s_Scratch, s_Coalesce(s_Scratch, total + 1));
    }
    sem_post(&s_Lock);
}

void EventQueue_Init(void)
{
    SemCreate(&s_Lock, 1);
    MbxCreate(&s_Mbx, kEventQueueDepth, sizeof(AppEvent));
}

int EventQueue_Send(const AppEvent* event)
{
    if (!s_Mbx || !event)
        return -1;
    SemWait(&s_Lock);
    int rc = MbxSendT(s_Mbx, event, 0);
    if (rc != 0) {
        s_MakeRoom();
        rc = MbxSendT(s_Mbx, event, 0);
    }
    sem_post(&s_Lock);
    while (rc != 0) {
        s_WaitForRoom();
        SemWait(&s_Lock);
        rc = MbxSendT(s_Mbx, event, 0);
        sem_post(&s_Lock);
    }
    return 0;
}

int EventQueue_Post(const AppEvent* event)
{
    return EventQueue_Send(event);
}

int EventQueue_Receive(AppEvent* out)
{
    if (!out)
        return -1;
    AppEvent e;
    if (MbxReceive(s_Mbx, &e) != 0)
        return -1;

    if ((e.source == kEvSrcButton || e.source == kEvSrcMidiApp) && e.category == 3) {
        // Consume the queued events of this kind; the newest one's words win.
        int n = s_Drain(s_RxScratch, kEventQueueDepth) - 1;
        int others = 0;
        for (int i = 0; i < n; ++i) {
            if (AppEvent_SameKind(&s_RxScratch[i], &e))
                e = s_RxScratch[i];
            else
                s_RxScratch[others++] = s_RxScratch[i];
        }
        s_PutBack(s_RxScratch, others);
    }
    s_SignalRoom();
    *out = e;
    return 0;
}

int EventQueue_ReceiveT(int timeout_ms, AppEvent* out)
{
    if (!out)
        return -1;
    uint32_t t = timeout_ms < 0 ? kMbxForever : static_cast<uint32_t>(timeout_ms);
    if (MbxReceiveT(s_Mbx, out, t) != 0) {
        *out = AppEvent_Empty();
        return -1;
    }
    s_SignalRoom();
    return 0;
}

int EventQueue_Poll(AppEvent* out)
{
    return EventQueue_ReceiveT(0, out);
}

void EventQueue_Compact(void)
{
    if (!s_Mbx)
        return;
    SemWait(&s_Lock);
    s_MakeRoom();
    sem_post(&s_Lock);
    s_SignalRoom();
}

void EventQueue_Flush(void)
{
    if (!s_Mbx)
        return;
    SemWait(&s_Lock);
    s_Drain(s_Scratch, kEventQueueDepth);
    sem_post(&s_Lock);
    s_SignalRoom();
}

// Under the lock: drains and puts back every event that does not match.
static void s_Remove(const AppEvent* event, bool (*match)(const AppEvent*, const AppEvent*))
{
    if (!s_Mbx || !event)
        return;
    SemWait(&s_Lock);
    int n = s_Drain(s_Scratch, kEventQueueDepth) - 1;
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (!match(&s_Scratch[i], event))
            s_Scratch[kept++] = s_Scratch[i];
    s_SendKept(s_Scratch, kept);
    sem_post(&s_Lock);
    s_SignalRoom();
}

void EventQueue_RemoveKind(const AppEvent* event)
{
    s_Remove(event, AppEvent_SameKind);
}

void EventQueue_RemoveExact(const AppEvent* event)
{
    s_Remove(event, AppEvent_Equals);
}

uint32_t EventQueue_Count(void)
{
    return MbxCount(s_Mbx);
}
