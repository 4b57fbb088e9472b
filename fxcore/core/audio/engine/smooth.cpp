// Parameter smoothing: request rings, ramp slots, per-sample ticks.
#include "fxcore/core/audio/engine/smooth.h"

#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/base/shared_word.h"
#include "platform/clock/clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

// Moves float and int32 words toward requested values by a small step per sample instead of one
// jump. Requesters, kept apart by reqLock, append to a ring. Once per period Process frees ended
// slots, applies overrides, takes requests into slots and computes 64 values for each running
// ramp; Tick then stores value n of each into its target, so Process has to come before the ticks
// of its period, on the same thread. A direct write must still stop older ramps, which
// OverrideLocked does with a fresh request or, when the ring is full, through the override box.
constexpr uint32_t kBlock = 64;

// One kind of ramp (float or int32): the request ring written by requesters
// and read by the audio thread, the slots owned by the audio thread, and the
// box of direct writes that must stop older ramps of their target.
// Ramps advance in a wider type, so a 768-sample ramp lands on its end value.
template <typename T>
struct Wide;
template <>
struct Wide<float> {
    using type = double;
};
// In int32_t the sum could overflow before MoveToward clamps it: 2147483000 plus a step of 1000
// passes INT32_MAX.
template <>
struct Wide<int32_t> {
    using type = int64_t;
};

template <typename T>
struct RampKind {
    using Acc = typename Wide<T>::type;
    // value and step can be plain fields because the release store of wr publishes them. target is
    // atomic because a queued entry can still be set to null while the other side reads it.
    struct Request {
        std::atomic<T*> target{nullptr};  // null: cancelled
        T value{};
        T step{};
    };
    // The atomic fields are those that requesters read through ActiveSlot and CurrentOf; the
    // others belong to the audio side. done marks a ramp that has ended but whose vals the ticks
    // of this period may still need, so the slot stays active until the next Process.
    struct Slot {
        std::atomic<uint32_t> active{0};
        std::atomic<T*> target{nullptr};
        std::atomic<T> cur{};
        uint32_t done = 0;
        uint32_t lastRequest = 0;  // sequence number of the request that set end and step
        Acc acc{};                 // the current value, audio side
        T end{};
        T step{};
        T vals[kBlock] = {};
    };
    // A direct write made while the ring was full: value wins over every
    // request queued before sequence number seq.
    struct Override {
        std::atomic<T*> target{nullptr};
        std::atomic<T> value{};
        std::atomic<uint32_t> seq{0};
    };

    Request ring[kSmoothRingSize];
    // Free-running sequence numbers; entry of n is ring[n % 64].
    std::atomic<uint32_t> rd{0};
    // wr - rd is the number of waiting entries even across the 32-bit wrap: wr 10 and rd
    // 4294967290 give 16. The ring index stays continuous there because 64 divides 2^32.
    std::atomic<uint32_t> wr{0};
    Slot slots[kSmoothSlotCount];
    // Indices of the slots that ramp in this period, rebuilt by Process so that a tick need not
    // scan all the slots.
    uint32_t list[kSmoothSlotCount] = {};
    std::atomic<uint32_t> listCount{0};
    Override ovr[kSmoothRingSize];
    std::atomic<uint32_t> ovrRd{0};
    std::atomic<uint32_t> ovrWr{0};
    std::mutex reqLock;  // taken by requesters only
};

RampKind<float> s_F;
RampKind<int32_t> s_I;
// Shared by both kinds of ramp. While it is 0, requests without the always flag are written
// straight to their target.
std::atomic<uint32_t> s_Enabled{0};
std::atomic<uint32_t> s_GivenUp{0};

// --- requesting side -----------------------------------------------------------

template <typename T>
bool IsQueued(RampKind<T>& k, const T* target)
{
    const uint32_t rd = k.rd.load(std::memory_order_acquire);
    const uint32_t wr = k.wr.load(std::memory_order_acquire);
    for (uint32_t n = rd; n != wr; ++n)
        if (k.ring[n % kSmoothRingSize].target.load(std::memory_order_relaxed) == target)
            return true;
    return false;
}

// Gives the slot index or -1. A ramp that has ended still counts until the next Process frees its
// slot.
template <typename T>
int ActiveSlot(RampKind<T>& k, const T* target)
{
    for (uint32_t i = 0; i < kSmoothSlotCount; ++i)
        if (k.slots[i].active.load(std::memory_order_acquire) &&
            k.slots[i].target.load(std::memory_order_relaxed) == target)
            return static_cast<int>(i);
    return -1;
}

template <typename T>
bool RingFull(RampKind<T>& k)
{
    // At most 63 requests wait at once. Only requesters move wr, and they hold reqLock, so a
    // relaxed load is enough for it; the audio thread can only make more room meanwhile.
    return k.wr.load(std::memory_order_relaxed) - k.rd.load(std::memory_order_acquire) >= kSmoothRingSize - 1;
}

// Caller holds reqLock and has checked that the ring has room.
template <typename T>
void Append(RampKind<T>& k, T* target, T value, T step)
{
    const uint32_t wr = k.wr.load(std::memory_order_relaxed);
    auto& e = k.ring[wr % kSmoothRingSize];
    e.value = value;
    e.step = step;
    e.target.store(target, std::memory_order_relaxed);
    // Stored last, with release: a reader that sees the new wr also sees the filled entry.
    k.wr.store(wr + 1, std::memory_order_release);
}

template <typename T>
T OverrideStep(T atTarget, T atSlot, T value, bool haveSlot);

template <>
float OverrideStep<float>(float atTarget, float atSlot, float value, bool haveSlot)
{
    // The step exceeds the larger distance, so the ramp lands in one sample: target at 0.2, slot
    // at 0.5 and value 1.0 give 0.8 + 1 = 1.8, and MoveToward clamps the overshoot.
    float d = std::fabs(atTarget - value);
    if (haveSlot)
        d = std::fmax(d, std::fabs(atSlot - value));
    return d + 1.0f;
}

template <>
int32_t OverrideStep<int32_t>(int32_t atTarget, int32_t atSlot, int32_t value, bool haveSlot)
{
    int64_t d = std::llabs(static_cast<int64_t>(atTarget) - value);
    if (haveSlot)
        d = std::max<int64_t>(d, std::llabs(static_cast<int64_t>(atSlot) - value));
    if (d < 1)
        d = 1;
    // Two int32 values can lie up to 4294967295 apart, which does not fit the step; such a ramp
    // then needs up to three samples instead of one.
    if (d > INT32_MAX)
        d = INT32_MAX;
    return static_cast<int32_t>(d);
}

// Caller holds reqLock. After a direct write of value: make sure no older
// ramp or queued request of the target overwrites it.
template <typename T>
void OverrideLocked(RampKind<T>& k, T* target, T value)
{
    const int slot = ActiveSlot(k, target);
    if (slot < 0 && !IsQueued(k, target))
        return;
    if (!RingFull(k)) {
        const T atSlot = slot >= 0 ? k.slots[slot].cur.load(std::memory_order_relaxed) : T{};
        // The ramp continues from the slot's own value, not from the target word, so both
        // distances go into the step. Being the newest entry, the request replaces the end and
        // step set by those before it.
        Append(k, target, value, OverrideStep<T>(SharedWord_Load(target), atSlot, value, slot >= 0));
        return;
    }
    // The ring is full: leave the write in the override box, which the audio
    // thread applies before it takes more requests.
    const uint32_t ow = k.ovrWr.load(std::memory_order_relaxed);
    if (ow - k.ovrRd.load(std::memory_order_acquire) >= kSmoothRingSize)
        return;
    auto& o = k.ovr[ow % kSmoothRingSize];
    o.target.store(target, std::memory_order_relaxed);
    o.value.store(value, std::memory_order_relaxed);
    // With rd 7 and wr 70 the box entry gets 70: requests 7 to 69 are void, while a later request,
    // numbered 70, still counts.
    o.seq.store(k.wr.load(std::memory_order_relaxed), std::memory_order_relaxed);
    k.ovrWr.store(ow + 1, std::memory_order_release);
}

template <typename T>
bool AtValue(T a, T b);

template <>
bool AtValue<float>(float a, float b)
{
    return std::fabs(a - b) <= 1e-6f;
}

template <>
bool AtValue<int32_t>(int32_t a, int32_t b)
{
    return a == b;
}

// always: a ramp even while smoothing is disabled.
template <typename T>
void Request(RampKind<T>& k, T* target, T value, T step, uint32_t wait, bool always = false)
{
    if (!target)
        return;
    {
        std::lock_guard<std::mutex> g(k.reqLock);
        if (!always && !s_Enabled.load(std::memory_order_relaxed)) {
            SharedWord_Store(target, value);
            OverrideLocked(k, target, value);
            return;
        }
        // The ring is checked before the slots. Process makes a slot active before it releases rd,
        // so a request taken in between is still found in one of the two. The store makes a float
        // exact that was only within 1e-6.
        if (AtValue<T>(SharedWord_Load(target), value) && !IsQueued(k, target) && ActiveSlot(k, target) < 0) {
            SharedWord_Store(target, value);
            return;
        }
        // Without room the value is written at once, as a jump, rather than lost.
        if (RingFull(k)) {
            SharedWord_Store(target, value);
            OverrideLocked(k, target, value);
            return;
        }
        Append(k, target, value, step);
    }
    if (!wait)
        return;
    // 32 polls 1 ms apart on the instrument's clock (a test's virtual one).
    for (int i = 0; i < 32; ++i) {
        // The sleep is outside the lock, so other requesters can go on while this one waits.
        Clock_SleepMs(1);
        std::lock_guard<std::mutex> g(k.reqLock);
        if (!IsQueued(k, target) && ActiveSlot(k, target) < 0)
            return;
    }
    std::lock_guard<std::mutex> g(k.reqLock);
    // The ramp did not finish within the polls, for instance because no periods run; the value is
    // written directly and the older ramp is told to end there.
    s_GivenUp.fetch_add(1, std::memory_order_relaxed);
    SharedWord_Store(target, value);
    OverrideLocked(k, target, value);
}

template <typename T>
T CurrentOf(RampKind<T>& k, T* target)
{
    const int slot = ActiveSlot(k, target);
    return slot >= 0 ? k.slots[slot].cur.load(std::memory_order_relaxed) : SharedWord_Load(target);
}

// --- audio side ---------------------------------------------------------------------

template <typename T>
void ApplyOverrides(RampKind<T>& k)
{
    const uint32_t ow = k.ovrWr.load(std::memory_order_acquire);
    uint32_t orr = k.ovrRd.load(std::memory_order_relaxed);
    for (; orr != ow; ++orr) {
        auto& o = k.ovr[orr % kSmoothRingSize];
        T* t = o.target.load(std::memory_order_relaxed);
        const T v = o.value.load(std::memory_order_relaxed);
        const uint32_t seq = o.seq.load(std::memory_order_relaxed);
        // Queued requests older than the write are void.
        const uint32_t rd = k.rd.load(std::memory_order_relaxed);
        // The signed difference keeps the comparison right when the sequence numbers wrap. Nothing
        // is visited if the audio thread has already taken the requests before seq.
        for (uint32_t n = rd; static_cast<int32_t>(seq - n) > 0; ++n) {
            auto& e = k.ring[n % kSmoothRingSize];
            T* expected = t;
            // Only entries of this target are cancelled; they keep their place in the ring and
            // Process skips them.
            e.target.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
        }
        // A ramp set by an older request ends at the written value.
        for (auto& s : k.slots) {
            // A slot set by a request numbered seq or later is newer than the direct write and
            // keeps its ramp.
            if (s.active.load(std::memory_order_relaxed) && s.target.load(std::memory_order_relaxed) == t &&
                static_cast<int32_t>(seq - s.lastRequest) > 0) {
                s.end = v;
                s.acc = v;
                s.cur.store(v, std::memory_order_relaxed);
                for (auto& x : s.vals)
                    x = v;
                // Process leaves a done slot out of the tick list and frees it in the next period,
                // unless a newer request revives it first.
                s.done = 1;
                if (t)
                    SharedWord_Store(t, v);
            }
        }
    }
    k.ovrRd.store(orr, std::memory_order_release);
}

// Clamps at the end, so a step need not divide the distance: 0.9 plus 0.25 toward 1.0 gives 1.0.
// The step has to be positive; 0 never arrives.
template <typename A>
A MoveToward(A cur, A end, A step)
{
    if (cur < end) {
        cur += step;
        if (cur > end)
            cur = end;
    } else if (cur > end) {
        cur -= step;
        if (cur < end)
            cur = end;
    }
    return cur;
}

template <typename T>
void Process(RampKind<T>& k)
{
    // 1. Slots whose ramp ended in the previous period become free.
    for (auto& s : k.slots) {
        if (s.done) {
            s.done = 0;
            s.target.store(nullptr, std::memory_order_relaxed);
            s.active.store(0, std::memory_order_release);
        }
    }
    // Done before requests are taken, so that a request newer than the direct write starts from
    // the written value.
    ApplyOverrides(k);

    // 2. Requests, in order, until all slots are busy.
    const uint32_t wr = k.wr.load(std::memory_order_acquire);
    uint32_t rd = k.rd.load(std::memory_order_relaxed);
    for (; rd != wr; ++rd) {
        auto& e = k.ring[rd % kSmoothRingSize];
        T* t = e.target.load(std::memory_order_relaxed);
        if (!t)
            continue;
        typename RampKind<T>::Slot* found = nullptr;
        typename RampKind<T>::Slot* free = nullptr;
        for (auto& s : k.slots) {
            if (s.active.load(std::memory_order_relaxed)) {
                if (s.target.load(std::memory_order_relaxed) == t) {
                    found = &s;
                    break;
                }
            } else if (!free) {
                free = &s;
            }
        }
        // The running ramp is redirected from its present acc, so a new request for a moving
        // target causes no jump. Clearing done keeps a slot that an override has just ended.
        if (found) {
            found->end = e.value;
            found->step = e.step;
            found->done = 0;
            found->lastRequest = rd;
            continue;
        }
        // rd stays on this request, so it and those behind it wait in order for a later period,
        // even those whose target already has a slot.
        if (!free)
            break;
        free->done = 0;
        free->end = e.value;
        free->step = e.step;
        free->lastRequest = rd;
        // A new ramp starts from what the target holds now, not from its value when the request
        // was made.
        free->acc = SharedWord_Load(t);
        free->cur.store(SharedWord_Load(t), std::memory_order_relaxed);
        free->target.store(t, std::memory_order_relaxed);
        free->active.store(1, std::memory_order_release);
    }
    // Released after the slots are set up, so a requester that no longer finds a request in the
    // ring can see its slot.
    k.rd.store(rd, std::memory_order_release);

    // 3. This period's values; 4. the list the ticks walk.
    uint32_t count = 0;
    for (uint32_t i = 0; i < kSmoothSlotCount; ++i) {
        auto& s = k.slots[i];
        if (!s.active.load(std::memory_order_relaxed) || s.done)
            continue;
        using Acc = typename RampKind<T>::Acc;
        Acc acc = s.acc;
        // From 0 to 1 with a step of 1/768, acc gains about 0.083 per period and arrives in the
        // twelfth.
        for (uint32_t n = 0; n < kBlock; ++n) {
            acc = MoveToward<Acc>(acc, s.end, s.step);
            s.vals[n] = static_cast<T>(acc);
        }
        s.acc = acc;
        const T cur = static_cast<T>(acc);
        // This is the value at the end of the period, so until the last tick it is ahead of the
        // target word.
        s.cur.store(cur, std::memory_order_relaxed);
        // A float ramp may stop up to 1e-6 short; the last tick value is then set to the exact
        // end.
        if (AtValue<T>(s.end, cur)) {
            s.vals[kBlock - 1] = s.end;
            s.done = 1;
            if (T* t = s.target.load(std::memory_order_relaxed))
                SharedWord_Store(t, s.end);
        }
        k.list[count++] = i;
    }
    k.listCount.store(count, std::memory_order_relaxed);
}

template <typename T>
void Tick(RampKind<T>& k, uint32_t n)
{
    if (n >= kBlock)
        return;
    const uint32_t count = k.listCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        auto& s = k.slots[k.list[i]];
        // Smooth_ClearFloat can null the target of a slot that is still in the list.
        if (T* t = s.target.load(std::memory_order_relaxed))
            SharedWord_Store(t, s.vals[n]);
    }
}

// Writes done and acc, which the audio side uses without a lock. reqLock holds off requesters
// only, so this must not overlap Process or Tick.
template <typename T>
void ClearSlots(RampKind<T>& k)
{
    for (auto& s : k.slots) {
        s.done = 0;
        s.target.store(nullptr, std::memory_order_relaxed);
        s.active.store(0, std::memory_order_relaxed);
        s.cur.store(T{}, std::memory_order_relaxed);
        s.acc = 0;
    }
    k.listCount.store(0, std::memory_order_relaxed);
    for (auto& e : k.ring)
        e.target.store(nullptr, std::memory_order_relaxed);
    k.rd.store(0, std::memory_order_relaxed);
    k.wr.store(0, std::memory_order_relaxed);
    k.ovrRd.store(0, std::memory_order_relaxed);
    k.ovrWr.store(0, std::memory_order_relaxed);
}

}  // namespace

// step is the change per sample and must be above 0, or the ramp keeps its slot without reaching
// value.
void Smooth_Float(float* target, float value, float step, uint32_t wait)
{
    Request(s_F, target, value, step, wait);
}

namespace {

// The step of a float ramp of `samples` samples from where target is now.
float FloatTimeStep(float* target, float value, float samples)
{
    float cur;
    {
        std::lock_guard<std::mutex> g(s_F.reqLock);
        cur = CurrentOf(s_F, target);
    }
    // From 0 to 1 in 768 samples gives about 0.0013. A length below one sample counts as one,
    // which also avoids a division by zero.
    float step = std::fabs(cur - value) / std::fmax(samples, 1.0f);
    if (step < 1e-7f)
        step = 1e-7f;
    return step;
}

}  // namespace

void Smooth_FloatTime(float* target, float value, float samples, uint32_t wait)
{
    if (!target)
        return;
    Smooth_Float(target, value, FloatTimeStep(target, value, samples), wait);
}

void Smooth_FloatRamp(float* target, float value, float samples, uint32_t wait)
{
    if (!target)
        return;
    // FloatTimeStep has let go of reqLock by the time Request locks it; a std::mutex must not be
    // locked twice by one thread.
    Request(s_F, target, value, FloatTimeStep(target, value, samples), wait, Handoff_IsConsumer() != 0);
}

void Smooth_OverrideFloat(float* target, float value)
{
    if (!target)
        return;
    // The caller has already stored value in the target. Without a ramp or waiting request for it,
    // nothing happens here.
    std::lock_guard<std::mutex> g(s_F.reqLock);
    OverrideLocked(s_F, target, value);
}

void Smooth_Int(int32_t* target, int32_t value, int32_t step, uint32_t wait)
{
    Request(s_I, target, value, step, wait);
}

namespace {

// The step of an integer ramp of `samples` samples from where target is now.
int32_t IntTimeStep(int32_t* target, int32_t value, int32_t samples)
{
    int32_t cur;
    {
        std::lock_guard<std::mutex> g(s_I.reqLock);
        cur = CurrentOf(s_I, target);
    }
    // The division rounds down, so a ramp can last longer than asked: 0 to 1000 in 768 samples
    // gets step 1 and takes 1000 samples.
    int64_t step = std::llabs(static_cast<int64_t>(cur) - value) / (samples > 0 ? samples : 1);
    if (step < 1)
        step = 1;
    if (step > INT32_MAX)
        step = INT32_MAX;
    return static_cast<int32_t>(step);
}

}  // namespace

void Smooth_IntTime(int32_t* target, int32_t value, int32_t samples, uint32_t wait)
{
    if (!target)
        return;
    Smooth_Int(target, value, IntTimeStep(target, value, samples), wait);
}

void Smooth_IntRamp(int32_t* target, int32_t value, int32_t samples, uint32_t wait)
{
    if (!target)
        return;
    Request(s_I, target, value, IntTimeStep(target, value, samples), wait, Handoff_IsConsumer() != 0);
}

void Smooth_OverrideInt(int32_t* target, int32_t value)
{
    if (!target)
        return;
    std::lock_guard<std::mutex> g(s_I.reqLock);
    OverrideLocked(s_I, target, value);
}

void Smooth_Enable(void)
{
    s_Enabled.store(1);
}

void Smooth_Disable(void)
{
    s_Enabled.store(0);
}

int Smooth_IsEnabled(void)
{
    return static_cast<int>(s_Enabled.load());
}

void Smooth_ClearFloat(void)
{
    std::lock_guard<std::mutex> g(s_F.reqLock);
    // rd and wr stay as they are; Process steps over the emptied entries.
    for (auto& e : s_F.ring)
        e.target.store(nullptr, std::memory_order_relaxed);
    for (auto& s : s_F.slots) {
        s.target.store(nullptr, std::memory_order_relaxed);
        s.active.store(0, std::memory_order_release);
    }
}

void Smooth_ResetFloat(void)
{
    std::lock_guard<std::mutex> g(s_F.reqLock);
    s_F.rd.store(0);
    s_F.wr.store(0);
    s_F.ovrRd.store(0);
    s_F.ovrWr.store(0);
    // Turns smoothing off for the integer ramps too; Smooth_ResetInt leaves the switch alone.
    // Neither reset touches the slots.
    s_Enabled.store(0);
}

void Smooth_ResetInt(void)
{
    std::lock_guard<std::mutex> g(s_I.reqLock);
    s_I.rd.store(0);
    s_I.wr.store(0);
    s_I.ovrRd.store(0);
    s_I.ovrWr.store(0);
}

void Smooth_FloatProcess(void)
{
    Process(s_F);
}

void Smooth_IntProcess(void)
{
    Process(s_I);
}

void Smooth_FloatTick(uint32_t n)
{
    Tick(s_F, n);
}

void Smooth_IntTick(uint32_t n)
{
    Tick(s_I, n);
}

void Smooth_ClearFloatSlots(void)
{
    std::lock_guard<std::mutex> g(s_F.reqLock);
    ClearSlots(s_F);
}

void Smooth_ClearIntSlots(void)
{
    std::lock_guard<std::mutex> g(s_I.reqLock);
    ClearSlots(s_I);
}

int Smooth_FloatBusy(const float* target)
{
    std::lock_guard<std::mutex> g(s_F.reqLock);
    // Ring first, then slots, so a request that moves from one to the other meanwhile is not
    // missed.
    return IsQueued(s_F, target) || ActiveSlot(s_F, target) >= 0;
}

int Smooth_IntBusy(const int32_t* target)
{
    std::lock_guard<std::mutex> g(s_I.reqLock);
    return IsQueued(s_I, target) || ActiveSlot(s_I, target) >= 0;
}

uint32_t Smooth_FloatQueued(void)
{
    // Cancelled entries count until Process has passed them.
    return s_F.wr.load() - s_F.rd.load();
}

uint32_t Smooth_WaitsGivenUp(void)
{
    return s_GivenUp.load(std::memory_order_relaxed);
}

float DbToGain(float db)
{
    // The factor is ln(10) / 20: -20 dB gives 0.1 and 6 dB about 1.995.
    return std::exp(db * 0.115129255f);
}
