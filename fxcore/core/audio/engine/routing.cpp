// Chain routing: splitter and mixer positions, running order, path buffers.
#include "fxcore/core/audio/engine/routing.h"

#include "common/formats/effect_types.h"

#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"

#include <atomic>

// Turns the slots of the splitter and mixer into a running order, a mode and two path gains for
// the audio thread. The type, move and clear calls change only the control-side positions and need
// a later Routing_BuildOrder to take effect, while Routing_LoadState builds the order itself.
// Routing_BeginPeriod copies the published values into s_Audio, which the period's own getters
// read. The pedal mode words are separate state that decides when levels A and B return to 100.
std::atomic<uint32_t> g_ChainOrder[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

namespace {

constexpr uint32_t kUnits = 14;
// Units 0 to 6 form path A and units 7 to 13 path B.
constexpr int32_t kPathAUnits = 7;

// Control-side state; only the positions are real state, the rest is derived.
int32_t s_Splitter = -1;
// Slot of the mixer, or -1 while there is none; the splitter's works the same way.
int32_t s_Mixer = -1;
// 1 when the splitter slot holds a line selector, 0 for a plain splitter or none.
uint32_t s_Kind = 0;
// 0 until Routing_Init; loading and storing a state do nothing before that.
uint32_t s_Enabled = 0;
uint32_t s_TunerBypass = 0;
// The mode seen by the last Routing_RefreshLevels; Routing_SetMode does not update it.
uint32_t s_PrevPedalMode = 1;
// The current patch's pedal mode words.
std::atomic<uint32_t> s_ModeWord{0};
std::atomic<uint32_t> s_Mode2Word{0};
std::atomic<RoutingChangeHook> s_Hook{nullptr};

// Published state: written by a control thread between two sequence steps.
std::atomic<uint32_t> s_Seq{0};
std::atomic<uint32_t> s_Periods{0};
std::atomic<uint32_t> s_Mode{0};
std::atomic<uint32_t> s_Dual{0};
std::atomic<float> s_GainA{1.0f};
std::atomic<float> s_GainB{0.0f};
// Copies for the getters; they keep the old positions until the next Publish.
std::atomic<int32_t> s_PubSplitter{-1};
std::atomic<int32_t> s_PubMixer{-1};
std::atomic<uint32_t> s_PubKind{0};

// The audio thread's copy for the running period.
struct Latched {
    uint32_t order[kUnits];
    uint32_t mode;
    uint32_t dual;
    float gainA;
    float gainB;
};
Latched s_Audio = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0, 0, 1.0f, 0.0f};

bool Placed(int32_t p)
{
    return p >= 0 && p < kPathAUnits;
}

// Writes the state between two steps of s_Seq. Calls must not overlap: two writers at once would
// make the count even while values are still changing.
void Publish(const uint32_t order[kUnits], uint32_t mode, uint32_t dual, float a, float b)
{
    s_Seq.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    // Keeps the stores below from becoming visible ahead of the odd count.
    std::atomic_thread_fence(std::memory_order_release);
    for (uint32_t i = 0; i < kUnits; ++i)
        g_ChainOrder[i].store(order[i], std::memory_order_relaxed);
    s_Mode.store(mode, std::memory_order_relaxed);
    s_Dual.store(dual, std::memory_order_relaxed);
    s_GainA.store(a, std::memory_order_relaxed);
    s_GainB.store(b, std::memory_order_relaxed);
    s_PubSplitter.store(s_Splitter, std::memory_order_relaxed);
    s_PubMixer.store(s_Mixer, std::memory_order_relaxed);
    s_PubKind.store(s_Kind, std::memory_order_relaxed);
    s_Seq.fetch_add(1, std::memory_order_release);  // even: complete
}

}  // namespace

uint32_t Routing_IsSplitter(uint32_t type)
{
    return type == kTypeSplitter;
}

uint32_t Routing_IsSplitter2(uint32_t type)
{
    return type == kTypeLineSelector;
}

uint32_t Routing_IsSplitterAny(uint32_t type)
{
    return Routing_IsSplitter(type) | Routing_IsSplitter2(type);
}

uint32_t Routing_IsMixer(uint32_t type)
{
    return type == kTypeMixer;
}

void Routing_Init(void)
{
    s_Splitter = -1;
    s_Mixer = -1;
    s_Kind = 0;
    s_Enabled = 1;
    Routing_BuildOrder();
}

void Routing_OnUnitType(uint32_t unit, uint32_t type)
{
    if (unit >= kUnits)
        return;
    const int32_t u = static_cast<int32_t>(unit);
    // The unit's earlier role is dropped first: when splitter slot 3 becomes a mixer, s_Splitter
    // goes to -1 and s_Mixer to 3.
    if (s_Splitter == u) {
        s_Splitter = -1;
        s_Kind = 0;
    }
    if (s_Mixer == u)
        s_Mixer = -1;
    if (Routing_IsSplitterAny(type)) {
        s_Splitter = u;
        s_Kind = Routing_IsSplitter2(type);
    } else if (Routing_IsMixer(type)) {
        s_Mixer = u;
    }
}

// Exchanges two slots: for 2 and 5, a splitter at 2 goes to 5 and a mixer at 5 goes to 2.
// Routing_MoveCheck instead reckons with the units in between shifting.
void Routing_OnUnitMove(uint32_t a, uint32_t b)
{
    if (a == b || a >= kUnits || b >= kUnits)
        return;
    auto swap = [a, b](int32_t& p) {
        if (p == static_cast<int32_t>(a))
            p = static_cast<int32_t>(b);
        else if (p == static_cast<int32_t>(b))
            p = static_cast<int32_t>(a);
    };
    swap(s_Splitter);
    swap(s_Mixer);
}

void Routing_OnUnitClear(uint32_t unit)
{
    if (unit >= kUnits)
        return;
    if (s_Splitter == static_cast<int32_t>(unit)) {
        s_Splitter = -1;
        s_Kind = 0;
    }
    if (s_Mixer == static_cast<int32_t>(unit))
        s_Mixer = -1;
}

void Routing_BuildOrder(void)
{
    // A position outside path A counts as absent, so the order always lists
    // every unit exactly once.
    const int32_t S = Placed(s_Splitter) ? s_Splitter : -1;
    const int32_t M = Placed(s_Mixer) ? s_Mixer : -1;
    uint32_t order[kUnits];
    for (uint32_t i = 0; i < kUnits; ++i)
        order[i] = i;
    uint32_t mode, dual;
    float a, b;
    if (S < 0 && M < 0) {
        mode = 0, dual = 0, a = 1.0f, b = 0.0f;
    } else if (S >= 0 && M >= 0 && S < M) {
        // Path B is placed right after the splitter so that it has finished before the mixer runs.
        // S = 1 and M = 4 give 0, 1, 7 to 13, 2, 3, 4, 5, 6.
        mode = 1, dual = 1, a = 0.0f, b = 1.0f;
        uint32_t n = 0;
        for (int32_t u = 0; u <= S; ++u)
            order[n++] = static_cast<uint32_t>(u);
        for (uint32_t u = kPathAUnits; u < kUnits; ++u)
            order[n++] = u;
        for (int32_t u = S + 1; u <= M; ++u)
            order[n++] = static_cast<uint32_t>(u);
        for (int32_t u = M + 1; u < kPathAUnits; ++u)
            order[n++] = static_cast<uint32_t>(u);
    } else if (S >= 0 && M < 0) {
        // Splitter alone: no unit joins the paths, so Routing_Merge does it at the buffers.
        mode = 2, dual = 1, a = 0.0f, b = 0.0f;
    } else if (S < 0) {
        mode = 3, dual = 0, a = 1.0f, b = 0.0f;
    } else {
        // Both are placed, but the mixer is not behind the splitter: everything stays on one path.
        mode = 4, dual = 0, a = 1.0f, b = 0.0f;
    }
    Publish(order, mode, dual, a, b);
    // Called after publishing, so the getters already give the new state to the hook.
    if (RoutingChangeHook h = s_Hook.load())
        h();
}

void Routing_LoadState(uint32_t word)
{
    if (!s_Enabled)
        return;
    // Bits 0 to 3 hold the splitter slot plus one, bits 4 to 7 the mixer slot plus one, bit 8 the
    // kind. 0x153 gives splitter 2, mixer 4, kind 1; a zero field gives -1, absent.
    int32_t S = static_cast<int32_t>(word & 15u) - 1;
    int32_t M = static_cast<int32_t>((word >> 4) & 15u) - 1;
    uint32_t kind = (word >> 8) & 1u;
    // Positions beyond path A come only from corrupt or foreign data: absent.
    if (!Placed(S)) {
        S = -1;
        kind = 0;
    }
    if (!Placed(M))
        M = -1;
    s_Splitter = S;
    s_Mixer = M;
    s_Kind = kind;
    Routing_BuildOrder();
}

// Packs the state as Routing_LoadState reads it. Returns 0 and leaves the word untouched when
// routing is not enabled or the pointer is null.
uint32_t Routing_StoreState(uint32_t* word)
{
    if (!s_Enabled || !word)
        return 0;
    *word = (static_cast<uint32_t>(s_Splitter + 1) & 15u) | ((static_cast<uint32_t>(s_Mixer + 1) & 15u) << 4) |
            (s_Kind ? 0x100u : 0u);
    return 1;
}

// Allows one splitter of either type and one mixer, both on path A. The slot already holding one
// counts as available, so it can be replaced in place.
uint32_t Routing_CanPlace(int32_t pos, uint32_t type)
{
    if (pos < 0 || pos >= static_cast<int32_t>(kUnits))
        return 0;
    if (Routing_IsSplitterAny(type))
        return pos < kPathAUnits && (s_Splitter < 0 || s_Splitter == pos);
    if (Routing_IsMixer(type))
        return pos < kPathAUnits && (s_Mixer < 0 || s_Mixer == pos);
    return 1;
}

// Tells whether a move would push the splitter or mixer off path A: 0 no, 2 when the moved unit is
// itself one of them, otherwise 1 with a free slot and 3 without. Moving 10 to 2 shifts a splitter
// at 6 to 7, which gives 1 or 3.
uint32_t Routing_MoveCheck(uint32_t from, uint32_t to, uint32_t freeCount)
{
    if (from == to)
        return 0;
    const int32_t f = static_cast<int32_t>(from), t = static_cast<int32_t>(to);
    auto moved = [f, t](int32_t p) {
        if (p == f)
            return t;
        if (f < t && p > f && p <= t)
            return p - 1;
        if (f > t && p >= t && p < f)
            return p + 1;
        return p;
    };
    bool ok = true;
    if (s_Splitter >= 0 && moved(s_Splitter) >= kPathAUnits)
        ok = false;
    if (s_Mixer >= 0 && moved(s_Mixer) >= kPathAUnits)
        ok = false;
    if (ok)
        return 0;
    if (s_Splitter == f || s_Mixer == f)
        return 2;
    return freeCount >= 1 ? 1 : 3;
}

// --- audio thread ------------------------------------------------------------------

void Routing_BeginPeriod(void)
{
    // Everything the previous period did happens before a reader sees the count move.
    s_Periods.fetch_add(1, std::memory_order_acq_rel);
    // A state being written keeps last period's copy; the writer never blocks us.
    const uint32_t s1 = s_Seq.load(std::memory_order_acquire);
    if (s1 & 1u)
        return;
    Latched l;
    // The remainder keeps each index below 14 whatever the table holds.
    for (uint32_t i = 0; i < kUnits; ++i)
        l.order[i] = g_ChainOrder[i].load(std::memory_order_relaxed) % kUnits;
    l.mode = s_Mode.load(std::memory_order_relaxed);
    l.dual = s_Dual.load(std::memory_order_relaxed);
    l.gainA = s_GainA.load(std::memory_order_relaxed);
    l.gainB = s_GainB.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // The count moved during the copy, so l may mix two states; it is dropped and the next period
    // tries again.
    if (s_Seq.load(std::memory_order_relaxed) != s1)
        return;
    s_Audio = l;
}

uint32_t Routing_PeriodCount(void)
{
    return s_Periods.load(std::memory_order_acquire);
}

uint32_t Routing_PeriodUnit(uint32_t i)
{
    return i < kUnits ? s_Audio.order[i] : 0;
}

// Path B has its own buffer only while dual is set. In modes 0, 3 and 4 all units work on the main
// buffer, one after the other.
float* Routing_UnitBuffer(uint32_t unit)
{
    return s_Audio.dual && unit >= static_cast<uint32_t>(kPathAUnits) && unit < kUnits ? g_PathBBuf : g_MainBuf;
}

void Routing_Merge(void)
{
    if (s_Audio.mode != 2)
        return;
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        // Left becomes the mean of path A's channels and right that of path B's. Overwriting left
        // first is harmless, as the next line reads only path B.
        g_MainBuf[n] = (g_MainBuf[n] + g_MainBuf[kEngineBlock + n]) * 0.5f;
        g_MainBuf[kEngineBlock + n] = (g_PathBBuf[n] + g_PathBBuf[kEngineBlock + n]) * 0.5f;
    }
}

float Routing_GetGainA(void)
{
    return s_Audio.gainA;
}

float Routing_GetGainB(void)
{
    return s_Audio.gainB;
}

// --- published getters ----------------------------------------------------------------

uint32_t Routing_GetModeRaw(void)
{
    return s_Mode.load(std::memory_order_relaxed);
}

int32_t Routing_GetSplitterPos(void)
{
    return s_PubSplitter.load(std::memory_order_relaxed);
}

int32_t Routing_GetMixerPos(void)
{
    return s_PubMixer.load(std::memory_order_relaxed);
}

uint32_t Routing_GetSplitterKind(void)
{
    return s_PubKind.load(std::memory_order_relaxed);
}

uint32_t Routing_IsDualPath(void)
{
    return s_Dual.load(std::memory_order_relaxed);
}

uint32_t Routing_IsMode2(void)
{
    return Routing_GetModeRaw() == 2;
}

uint32_t Routing_IsMode2b(void)
{
    return Routing_GetModeRaw() == 2;
}

uint32_t Routing_IsMode3(void)
{
    return Routing_GetModeRaw() == 3;
}

uint32_t Routing_IsMode4(void)
{
    return Routing_GetModeRaw() == 4;
}

uint32_t Routing_IsEnabled(void)
{
    return s_Enabled;
}

void Routing_SetChangeHook(RoutingChangeHook fn)
{
    s_Hook.store(fn);
}

// --- pedal mode words ------------------------------------------------------------------

void Routing_SetModeWord(uint32_t v)
{
    s_ModeWord.store(v);
}

void Routing_SetMode2Word(uint32_t v)
{
    s_Mode2Word.store(v);
}

uint32_t Routing_GetMode(void)
{
    const uint32_t v = s_ModeWord.load();
    // The word setter stores any value, so 5 and above is read as mode 1 here; Routing_SetMode
    // ignores such values instead.
    return v >= 5 ? 1 : v;
}

void Routing_SetMode(uint32_t v)
{
    if (v >= 5)
        return;
    Routing_SetModeWord(v);
    EngineGains_SetAndApplyLevelA(100);
    EngineGains_SetAndApplyLevelB(100);
}

uint32_t Routing_GetMode2(void)
{
    const uint32_t v = s_Mode2Word.load();
    return v >= 5 ? 1 : v;
}

void Routing_SetMode2(uint32_t v)
{
    if (v < 5)
        Routing_SetMode2Word(v);
}

// Level A is kept only when mode 3 follows mode 3, level B only when mode 2 follows mode 2.
// Staying in mode 3 thus sets B back to 100 and leaves A alone.
void Routing_RefreshLevels(void)
{
    const uint32_t m = Routing_GetMode();
    const uint32_t p = s_PrevPedalMode;
    if (m == 3) {
        if (p != 3)
            EngineGains_SetAndApplyLevelA(100);
    } else {
        EngineGains_SetAndApplyLevelA(100);
    }
    if (!(m == 2 && p == 2))
        EngineGains_SetAndApplyLevelB(100);
    s_PrevPedalMode = m;
}

void Routing_SetTunerBypass(uint32_t on)
{
    if (on) {
        s_TunerBypass = 1;
        return;
    }
    s_TunerBypass = 0;
    // Runs on each call with 0, even if the bypass was already off; mode 3 keeps its level A.
    if (Routing_GetMode() != 3)
        EngineGains_SetAndApplyLevelA(100);
}

uint32_t Routing_IsTunerBypass(void)
{
    return s_TunerBypass;
}

void Routing_ResetForTest(void)
{
    s_Splitter = -1;
    s_Mixer = -1;
    s_Kind = 0;
    s_Enabled = 0;
    s_TunerBypass = 0;
    s_PrevPedalMode = 1;
    s_ModeWord.store(0);
    s_Mode2Word.store(0);
    // Removed before the rebuild, so no old hook is called by it.
    s_Hook.store(nullptr);
    Routing_BuildOrder();
    // Latches the default state at once, without waiting for an audio period; the period count
    // goes up by one.
    Routing_BeginPeriod();
}
