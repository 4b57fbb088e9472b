/*
 * Queues events under s_Lock and thins the queue out when it is full. A posting task that finds no
 * room drains everything into s_PostWork, drops what the rules allow, sends the survivors back and
 * then adds its own event. The receiving side takes events without the lock; for continuous inputs
 * it folds matching queued events into the first and sends the others back through Event_Enqueue.
 * Event_Init creates the lock and the queue, so it has to run before any other call that uses
 * them.
 */
#include "panelfw/Core/event.h"

#include "panelfw/Core/os.h"

namespace {

constexpr uint32_t kWork = kEventQueueLength + 2;  // drained entries and a closing empty marker
// None of the event types has this value, so it can close a drained list; an event posted with it
// as source would end a drain early.
constexpr uint32_t kNone = 0xFFFFFFFFu;

QueueHandle_t s_Queue;
SemaphoreHandle_t s_Lock;
AppEvent s_PostWork[kWork];  // under the lock
// Kept apart from s_PostWork because Merge is still walking this one when Event_Enqueue may
// compact through the other.
AppEvent s_RecvWork[kWork];  // Main task only

const AppEvent kEmpty = {kNone, kNone, kNone, kNone, kNone};

bool IsEmpty(const AppEvent& e)
{
    return e.source == kNone && e.category == kNone && e.id == kNone && e.flag == kNone && e.value == kNone;
}

void MakeEmpty(AppEvent& e)
{
    e = kEmpty;
}

bool SameTail(const AppEvent& a, const AppEvent& b)
{
    return a.category == b.category && a.id == b.id && a.flag == b.flag && a.value == b.value;
}

// Drains without waiting into work; stops after an entry whose type is
// empty, or after max entries. Returns the number stored.
uint32_t Drain(AppEvent* work, uint32_t max)
{
    uint32_t n = 0;
    while (n < max) {
        AppEvent e;
        // With a wait of 0 a failed receive means the queue has run dry. The marker counts too, so
        // an empty queue gives n = 1.
        if (OS_QueueReceiveTimeout(s_Queue, &e, 0) != kOsOk)
            e = kEmpty;
        work[n++] = e;
        if (e.source == kNone)
            break;
    }
    return n;
}

// Returns the number of survivors, in their old order. Example: button id 3 with level 10, a press
// of button id 2, then button id 3 with level 20 leave only the last: level 20 clears level 10 by
// id, and the press is dropped.
uint32_t Compact(AppEvent* w, uint32_t n)
{
    // 1. Exact repeats of system events: the oldest stays.
    for (uint32_t i = 0; i + 1 < n; i++) {
        if (w[i].source != kEvTypeSystem)
            continue;
        for (uint32_t j = i + 1; j < n; j++) {
            if (w[j].source == kEvTypeSystem && SameTail(w[i], w[j]))
                MakeEmpty(w[j]);
        }
    }
    // 2. From the newest back. System events are never taken by another
    // entry's id: a control-app request must not erase a queued shutdown.
    for (uint32_t k = n; k-- > 0;) {
        const AppEvent e = w[k];
        if (IsEmpty(e))
            continue;
        // For these the newest entry wins over older non-system ones with the same id, whatever
        // their source or category: a control event with id 5 also clears an older button event
        // with id 5.
        const bool byId = e.source == kEvTypeControl ||
                          (e.source == kEvTypeButton && (e.category == kEvBtnValue || e.id == 14 || e.id == 15));
        if (byId) {
            for (uint32_t j = 0; j < k; j++) {
                if (!IsEmpty(w[j]) && w[j].id == e.id && w[j].source != kEvTypeSystem)
                    MakeEmpty(w[j]);
            }
        } else if (e.source == kEvTypeButton && (e.id == 6 || e.id == 7)) {
            // Ids 6 and 7 lose only exact repeats, so a press and a release both stay queued.
            for (uint32_t j = 0; j < k; j++) {
                if (w[j].source == kEvTypeButton && SameTail(w[j], e))
                    MakeEmpty(w[j]);
            }
        } else if (e.source == kEvTypeButton) {
            // Other button events give way entirely, among them the encoder's when their state is
            // not kEvBtnValue.
            MakeEmpty(w[k]);
        }
    }
    // 3. Survivors to the front, then the empty marker.
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (!IsEmpty(w[i]))
            w[out++] = w[i];
    }
    if (out < kWork)
        w[out] = kEmpty;
    return out;
}

// Sends the non-empty entries back in order. The last send's result.
int32_t Refill(const AppEvent* w, uint32_t n)
{
    int32_t rc = kOsOk;
    for (uint32_t i = 0; i < n; i++) {
        if (w[i].source != kNone)
            rc = OS_QueueSend(s_Queue, &w[i]);
    }
    return rc;
}

// Drains (after the first) for receive-side merging; non-matching entries are
// put back in order.
template <typename Match>
void Merge(const AppEvent& first, Match match)
{
    // Event_Enqueue below takes s_Lock, so the caller must not hold it. What is sent back lands
    // behind events posted since the drain.
    const uint32_t n = Drain(s_RecvWork, kEventQueueLength);
    for (uint32_t i = 0; i < n; i++) {
        const AppEvent& e = s_RecvWork[i];
        if (e.source == kNone)
            break;
        if (e.source == first.source && e.category == first.category && e.id == first.id)
            match(e);
        else
            Event_Enqueue(&e);
    }
}

}  // namespace

void Event_Init(void)
{
    OS_SemCreate(&s_Lock, 1);
    OS_QueueCreate(&s_Queue, kEventQueueLength, sizeof(AppEvent));
}

int32_t Event_Enqueue(const AppEvent* e)
{
    OS_SemTake(s_Lock, kOsWaitForever);
    if (OS_QueueCount(s_Queue) < kEventQueueLength) {
        const int32_t rc = OS_QueueSend(s_Queue, e);
        OS_SemGive(s_Lock);
        return rc;
    }
    uint32_t n = Drain(s_PostWork, kEventQueueLength + 1);
    // A lone marker means the queue was emptied after the count was taken; there is nothing to
    // compact.
    if (!(n == 1 && IsEmpty(s_PostWork[0])))
        n = Compact(s_PostWork, n);
    int32_t rc = Refill(s_PostWork, n);
    rc = OS_QueueSend(s_Queue, e);
    OS_SemGive(s_Lock);
    return rc;
}

int32_t Event_Post(uint32_t type, uint32_t state, uint32_t id, uint32_t sign, uint32_t value)
{
    const AppEvent e = {type, state, id, sign, value};
    return Event_Enqueue(&e);
}

// An interrupt cannot wait for s_Lock, so a full queue is not compacted here; the caller only gets
// the send's result.
int32_t Event_PostFromISR(uint32_t type, uint32_t state, uint32_t id, uint32_t sign, uint32_t value)
{
    const AppEvent e = {type, state, id, sign, value};
    BaseType_t woken = pdFALSE;
    const int32_t rc = OS_QueueSendFromISR(s_Queue, &e, &woken);
    portYIELD_FROM_ISR(woken);
    return rc;
}

int32_t Event_Receive(AppEvent* out)
{
    AppEvent first;
    OS_QueueReceive(s_Queue, &first);
    // Only the newest level is delivered: 10, 40, 25 for one id come out as a single 25.
    if ((first.source == kEvTypeButton && first.category == kEvBtnValue) ||
        (first.source == kEvTypeControl && first.category == 3)) {
        AppEvent latest = first;
        Merge(first, [&](const AppEvent& e) { latest = e; });
        *out = latest;
        return 0;
    }
    if (first.source == kEvTypeButton && first.id == kEvBtnEncoder) {
        // A set flag makes the step negative: +5 and then -8 give -3, delivered as flag 1, value
        // 3. Steps that cancel out still deliver an event, with value 0.
        int32_t sum = first.flag ? -static_cast<int32_t>(first.value) : static_cast<int32_t>(first.value);
        Merge(first, [&](const AppEvent& e) { sum += e.flag ? -static_cast<int32_t>(e.value) : static_cast<int32_t>(e.value); });
        *out = first;
        out->flag = sum < 0 ? 1 : 0;
        const uint32_t mag = static_cast<uint32_t>(sum < 0 ? -sum : sum);
        // The excess is not carried over: a sum of 200 arrives as 127.
        out->value = mag > 127 ? 127 : mag;
        return 0;
    }
    *out = first;
    return 0;
}

// Compacts at any fill level, so plain button events still waiting are dropped even when the queue
// has plenty of room.
void Event_Tidy(void)
{
    OS_SemTake(s_Lock, kOsWaitForever);
    uint32_t n = Drain(s_PostWork, kEventQueueLength + 1);
    if (!(n == 1 && IsEmpty(s_PostWork[0])))
        n = Compact(s_PostWork, n);
    Refill(s_PostWork, n);
    OS_SemGive(s_Lock);
}

// Sign and value are not compared. All events are taken out before the first goes back, which
// keeps the others in order.
void Event_Remove(uint32_t type, uint32_t state, uint32_t id)
{
    OS_SemTake(s_Lock, kOsWaitForever);
    const uint32_t n = Drain(s_PostWork, kEventQueueLength + 1);
    for (uint32_t i = 0; i < n; i++) {
        const AppEvent& e = s_PostWork[i];
        if (e.source == kNone)
            break;
        if (e.source != type || e.category != state || e.id != id)
            OS_QueueSend(s_Queue, &e);
    }
    OS_SemGive(s_Lock);
}

uint32_t Event_Count(void)
{
    return OS_QueueCount(s_Queue);
}

uint32_t Event_Equals(const AppEvent* e, uint32_t type, uint32_t state, uint32_t id, uint32_t sign, uint32_t value)
{
    return e && e->source == type && e->category == state && e->id == id && e->flag == sign && e->value == value ? 1 : 0;
}

uint32_t Event_GetType(AppEvent e) { return e.source; }
uint32_t Event_GetState(AppEvent e) { return e.category; }
uint32_t Event_GetId(AppEvent e) { return e.id; }
uint32_t Event_GetSign(AppEvent e) { return e.flag; }
uint32_t Event_GetValue(AppEvent e) { return e.value; }
void Event_SetState(AppEvent* e, uint32_t v) { e->category = v; }
void Event_SetSign(AppEvent* e, uint32_t v) { e->flag = v; }
void Event_SetValue(AppEvent* e, uint32_t v) { e->value = v; }
