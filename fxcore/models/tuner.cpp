// Tuner analysis: periods from the pitch detector's interval ring, note and
// cents classification, and the smoothed display result.
#include "fxcore/models/tuner.h"

#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"
#include "fxcore/models/tool_settings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Turns the pitch detector's intervals into a note and a tuning error. Tuner_Analyze finds how
// many intervals form one period, adds up periods until enough time is covered and lets Classify
// derive note, octave and cents index, which go into three atomics. Tuner_Update reads these, maps
// them to a note or a string, smooths the error and fills the shared result. Tables of thresholds
// are exchanged between analysis and rebuilds through s_Cur and s_Held. Tuner_InitParams and
// Tuner_ClearHistory set the starting state.
constexpr uint32_t kOctaves = 7;
constexpr uint32_t kNotes = 12;
constexpr uint32_t kSteps = 26;
constexpr uint32_t kHistory = 16;
// Larger than kMaxPeriod, so a sum that includes one such entry cannot pass as a period.
constexpr int16_t kHistoryUsed = 32767;
// Periods are in samples at 48 kHz: 18 is about 2667 Hz, 2399 about 20 Hz.
constexpr uint32_t kMinPeriod = 18;
constexpr uint32_t kMaxPeriod = 2399;
// A sum above 4799 samples covers at least 100 ms, the span BuildInto computes its thresholds for.
constexpr uint32_t kLongLimit = 4799;
// The shorter span while pitch callbacks run: 720 samples are 15 ms.
constexpr uint32_t kShortLimit = 719;
constexpr float kMinLevel = 0.001f;
constexpr uint32_t kLogSize = 512;
// One cents-index step in the smoothing's fixed-point scale. The top index 52 gives 2126834736,
// which stays below 2^31.
constexpr uint32_t kQStep = 40900668;

// Edges between notes, as 8 times the period in samples at 440 Hz calibration, one row per machine
// type. Note k lies above entry k + 1 and up to entry k. A at 27.5 Hz has 8 * 1745.45 = 13964,
// between 13566 and 14373, so it is note 0.
const uint32_t kBoundary[2][13] = {
    {14373, 13566, 12804, 12086, 11408, 10768, 10163, 9592, 9055, 8546, 8066, 7614, 7187},
    {28746, 27132, 25608, 24172, 22816, 21536, 20326, 19184, 18110, 17092, 16132, 15228, 14373},
};

const int32_t kFlatCents[kSteps] = {-1,  -2,  -3,  -4,  -5,  -6,  -7,  -8,  -9,  -10, -11, -13, -15,
                                    -17, -19, -21, -23, -25, -27, -29, -31, -33, -35, -38, -41, -45};
const int32_t kSharpCents[kSteps] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13, 15,
                                     17, 19, 21, 23, 25, 27, 29, 31, 33, 35, 38, 41, 45};

// Bar positions for indexes 0 to 25; Tuner_IndexToBar mirrors them around 64 for the sharp side.
const uint32_t kBar[26] = {6,  10, 13, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34,
                           36, 38, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};

// Note 0 is A and octaves begin at A: {7, 4} lies 12 * 4 + 7 - 60 = -5 semitones from the
// calibration pitch, which is E at 329.6 Hz for 440.
struct TuneString {
    int32_t note, octave;
};
struct Tuning {
    uint32_t count;
    TuneString s[7];
};
// Strings highest first (note, octave index); tunerType 1..6.
const Tuning kTunings0[6] = {
    {7, {{7, 4}, {2, 4}, {10, 3}, {5, 3}, {0, 3}, {7, 2}, {2, 2}}},  // GuitarBass
    {6, {{7, 4}, {4, 4}, {0, 4}, {7, 3}, {0, 3}, {7, 2}}},           // OpenA
    {6, {{5, 4}, {0, 4}, {9, 3}, {5, 3}, {0, 3}, {5, 2}}},           // OpenD
    {6, {{7, 4}, {2, 4}, {11, 3}, {7, 3}, {2, 3}, {7, 2}}},          // OpenE
    {6, {{5, 4}, {2, 4}, {10, 3}, {5, 3}, {10, 2}, {5, 2}}},         // OpenG
    {6, {{5, 4}, {0, 4}, {10, 3}, {5, 3}, {0, 3}, {5, 2}}},          // DADGAD
};
// Written one octave above the sounding pitch, because Tuner_Update adds 1 to the octave for both
// machine types while Classify adds it for type 0 alone.
const Tuning kTuningBass1 = {6, {{3, 4}, {10, 3}, {5, 3}, {0, 3}, {7, 2}, {2, 2}}};

struct NoteTables {
    uint32_t calib;
    double period[kOctaves][kNotes];
    // Deviation in samples of a summed length at which each cents step is reached.
    uint32_t thr[2][kOctaves][kNotes][kSteps];  // 0 flat, 1 sharp
};

// Three copies: the published one, one the analysis may still hold, one to build.
NoteTables s_Tab[3];
std::atomic<NoteTables*> s_Cur{nullptr};
std::atomic<NoteTables*> s_Held{nullptr};
std::mutex s_BuildMutex;

// Analysis state (service thread).
uint32_t s_Read;
// Ring of the latest intervals; s_HistW is the place of the next write.
int16_t s_Hist[kHistory];
uint32_t s_HistW;
// Intervals still to come before the next period check; 0 means no period is locked.
uint32_t s_Lock;
// Length of the last accepted period in samples, the reference for the next check.
uint32_t s_Locked;
uint32_t s_Sum;
uint32_t s_Count;  // 32 bits: hundreds of short periods fit in one average
uint64_t s_LastValid;
uint32_t s_Timeout = 500;
uint32_t s_Log[kLogSize];
uint32_t s_LogW;

// Carry the analysis outcome to Tuner_Update. s_Octave holds Classify's shift count, not the
// octave index of the tables.
std::atomic<uint32_t> s_Note{kTunerNoNote};
std::atomic<uint32_t> s_Octave{0};
std::atomic<uint32_t> s_CentsIdx{0};

TunerResult s_Result;
std::atomic<uint32_t> s_LastIndex{kTunerNoNote};

uint64_t (*s_Clock)(void) = nullptr;

// 1 while the service thread's cycle called a pitch callback.
bool s_CallbackActive = false;

uint64_t NowMs()
{
    if (s_Clock)
        return s_Clock();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t Calibration()
{
    uint32_t c = ToolSettings_GetTunerCalib();
    // Out-of-range values are clamped, so a setting still at its initial 0 gives 430 Hz.
    return c < 430 ? 430 : c > 450 ? 450 : c;
}

uint32_t MachineType()
{
    return ToolSettings_GetMachineType() == 1 ? 1 : 0;
}

void BuildInto(NoteTables* t, uint32_t calib)
{
    t->calib = calib;
    for (uint32_t side = 0; side < 2; ++side) {
        const int32_t* cents = side == 0 ? kFlatCents : kSharpCents;
        for (uint32_t o = 0; o < kOctaves; ++o) {
            for (uint32_t n = 0; n < kNotes; ++n) {
                // Equal temperament around octave 5, note 0: for octave 3, note 0 the exponent is
                // -24 semitones, a quarter of the calibration, 110 Hz at 440.
                const double f = calib * std::exp((12.0 * o - 60.0 + n) * std::log(2.0) / 12.0);
                t->period[o][n] = 1.0 / f;
                for (uint32_t s = 0; s < kSteps; ++s) {
                    const double T = 1000.0 / (std::pow(2.0, cents[s] / 1200.0) * f);
                    // Number of whole detuned periods that fill 100 ms; the threshold is how far
                    // their total length differs from that of as many exact periods. For 110 Hz at
                    // -11 cents the period is 9.149 ms, so P = 11, a = 4831, b = 4800 and the
                    // threshold is 31 samples.
                    const double P = std::ceil(100.0 / T);
                    const double a = std::round(T * P * 48.0);
                    const double b = std::round(P * 48000.0 / f);
                    t->thr[side][o][n][s] = static_cast<uint32_t>(std::fabs(a - b));
                }
            }
        }
    }
}

// The published tables, marked as held so that no rebuild writes into them.
const NoteTables* HoldTables()
{
    NoteTables* p;
    do {
        p = s_Cur.load(std::memory_order_seq_cst);
        s_Held.store(p, std::memory_order_seq_cst);
    } while (s_Cur.load(std::memory_order_seq_cst) != p);
    return p;
}

void ReleaseTables()
{
    s_Held.store(nullptr, std::memory_order_release);
}

// Gives up the running average but leaves the published note alone, so the display holds until the
// timeout or a failed classification.
void Unlock()
{
    s_Lock = 0;
    s_Sum = 0;
    s_Count = 0;
}

// Marks the intervals of an accepted period as spent, so the next period has to be made of new
// ones.
void FillHistory()
{
    for (auto& h : s_Hist)
        h = kHistoryUsed;
}

int32_t HistAt(uint32_t back)  // back 1 = newest
{
    // Adding kHistory first keeps the unsigned index from going below zero when the ring has just
    // wrapped.
    return s_Hist[(s_HistW + kHistory - back) % kHistory];
}

void PublishAverage(uint32_t avg)
{
    for (uint32_t u = 0; u < kFxUnitCount; ++u) {
        FxUnitCtx* ctx = FxUnitCtx_Get(u);
        if (ctx && ctx->pitchWord)
            std::atomic_ref<uint32_t>(*ctx->pitchWord).store(avg, std::memory_order_relaxed);
    }
}

void NoPitch()
{
    s_Note.store(kTunerNoNote, std::memory_order_relaxed);
    Unlock();
}

// Works on the sum of s_Count periods, not on a rounded average, which keeps the resolution of the
// long span. The boundaries are multiplied by s_Count for the same reason.
void Classify()
{
    const NoteTables* t = HoldTables();
    if (!t) {
        // No tables have been published yet, so they are built here on first use.
        Tuner_BuildNoteTable();
        t = HoldTables();
    }
    const uint32_t m = MachineType();
    // Rescales the sum to 440 Hz calibration, for which kBoundary is written.
    const uint64_t ref = static_cast<uint64_t>(t->calib) * s_Sum / 440u;
    const uint64_t top = static_cast<uint64_t>(s_Count) * kBoundary[m][12];
    uint32_t s = 0;
    // Doubles the period until it lies above the shortest edge. At 110 Hz, 436.4 * 8 = 3491 and
    // then 6982 are under 7187, while 13964 is above it, so s = 2 and the note found below is 0.
    while (s < 6 && top >= ref * (8ull << s))
        ++s;
    // Still too short after six doublings: the pitch is above the range.
    if (s == 6 && top >= ref * 512ull) {
        ReleaseTables();
        NoPitch();
        return;
    }
    const uint64_t R = ref << (s + 3);
    int32_t note = -1;
    if (R <= static_cast<uint64_t>(s_Count) * kBoundary[m][11]) {
        note = 11;
    } else {
        // Goes from the short edges to the long ones, so the first match is the narrowest. No
        // match leaves -1, a period too long for the range.
        for (int32_t k = 10; k >= 0; --k) {
            if (R <= static_cast<uint64_t>(s_Count) * kBoundary[m][k]) {
                note = k;
                break;
            }
        }
    }
    // Row 1 of kBoundary starts an octave lower, so its shift count is already the table octave;
    // row 0 needs 1 more.
    const uint32_t o = s + (m == 0 ? 1 : 0);
    if (note < 0 || o > 6) {
        ReleaseTables();
        NoPitch();
        return;
    }
    const int64_t expected =
        static_cast<int64_t>(std::llround(static_cast<double>(s_Count) * 48000.0 * t->period[o][note]));
    const int64_t d = static_cast<int64_t>(s_Sum) - expected;
    // A sum that is too short means a pitch that is too high, hence the sharp side. An exact match
    // also goes there and gives index 26.
    const uint32_t side = d < 1 ? 1 : 0;
    const uint64_t ad = static_cast<uint64_t>(d < 0 ? -d : d);
    uint32_t step = kSteps;
    for (uint32_t i = 0; i < kSteps; ++i) {
        // The step is the count of thresholds reached: at 110 Hz with 11 periods, 31 samples too
        // long reaches the -11 cents entry but not the next, so step = 11 and the index is 26 - 11
        // = 15. With no larger threshold it stays 26, the end of the scale.
        if (t->thr[side][o][note][i] > ad) {
            step = i;
            break;
        }
    }
    ReleaseTables();
    s_CentsIdx.store(side ? 26 + step : 26 - step, std::memory_order_relaxed);
    s_Octave.store(s, std::memory_order_relaxed);
    s_Note.store(static_cast<uint32_t>(note), std::memory_order_relaxed);
    // The last period opens the next average, so the lock carries on without a gap.
    s_Count = 1;
    s_Sum = s_Locked;
}

// Returns true when the pass ends (an average was classified).
bool Accept(uint64_t now)
{
    s_LastValid = now;
    s_Count += 1;
    s_Sum += s_Locked;
    const uint32_t avg = s_Sum / s_Count;
    s_Log[s_LogW] = avg;
    s_LogW = (s_LogW + 1) % kLogSize;
    PublishAverage(avg);
    const uint32_t limit = s_CallbackActive ? kShortLimit : kLongLimit;
    if (s_Sum > limit) {
        Classify();
        return true;
    }
    return false;
}

}  // namespace

void Tuner_SetClock(uint64_t (*nowMs)(void))
{
    s_Clock = nowMs;
}

void Tuner_BuildNoteTable(void)
{
    // Serializes rebuilds, so two callers cannot pick the same free copy.
    std::lock_guard<std::mutex> g(s_BuildMutex);
    NoteTables* cur = s_Cur.load(std::memory_order_seq_cst);
    NoteTables* held = s_Held.load(std::memory_order_seq_cst);
    NoteTables* dst = nullptr;
    for (auto& t : s_Tab) {
        // The published and the held copy exclude at most two of the three, so a free one is
        // found.
        if (&t != cur && &t != held) {
            dst = &t;
            break;
        }
    }
    BuildInto(dst, Calibration());
    s_Cur.store(dst, std::memory_order_seq_cst);
}

void Tuner_ClearHistory(void)
{
    std::memset(s_Hist, 0, sizeof s_Hist);
    s_HistW = 0;
    std::memset(s_Log, 0, sizeof s_Log);
    s_LogW = 0;
    // Skips the intervals already waiting in the ring; they belong to the time before the clear.
    s_Read = PitchDetect_GetRingIndex();
    Tuner_Reset();
    s_Result.cents.store(-50, std::memory_order_relaxed);
}

void Tuner_InitParams(void)
{
    s_Note.store(kTunerNoNote, std::memory_order_relaxed);
    s_Octave.store(0, std::memory_order_relaxed);
    s_CentsIdx.store(0, std::memory_order_relaxed);
    s_Timeout = 500;
    s_Lock = 0;
    s_Locked = 0;
    s_Sum = 0;
    s_Count = 0;
    s_LastValid = NowMs();
}

// Handles at most 64 ring steps a call and returns early when the ring is drained or an average
// has been classified.
void Tuner_Analyze(uint32_t pitchCallbackActive)
{
    s_CallbackActive = pitchCallbackActive != 0;
    const uint32_t* ring = PitchDetect_GetRing();
    for (int step = 0; step < 64; ++step) {
        const uint32_t w = PitchDetect_GetRingIndex();
        if (s_Read == w)
            return;
        const uint64_t now = NowMs();
        // The first comparison keeps the unsigned difference from wrapping when the clock reads
        // earlier than the stored time.
        if (now > s_LastValid && now - s_LastValid > s_Timeout) {
            Unlock();
            s_Note.store(kTunerNoNote, std::memory_order_relaxed);
            s_LastValid = now;
        }
        if (PitchDetect_GetEnvelope() < kMinLevel) {
            Unlock();
            continue;
        }
        const uint32_t p =
            std::atomic_ref<uint32_t>(const_cast<uint32_t&>(ring[s_Read])).load(std::memory_order_relaxed);
        s_Read = (s_Read + 1) % kPitchRingSize;
        if (p < 1 || p == kPitchNoSignal) {
            Unlock();
            continue;
        }
        s_Hist[s_HistW] = static_cast<int16_t>(p > 32767 ? 32767 : p);
        s_HistW = (s_HistW + 1) % kHistory;

        if (s_Lock == 0) {
            uint32_t k = 1;
            int32_t A = 0, B = 0;
            // Looks for the smallest k where the newest k intervals sum to the same length as the
            // k before them, within 25 samples. With 300, 136, 300, 136 the single intervals
            // differ, but k = 2 gives 436 against 436: one period holds two intervals.
            for (; k <= 8; ++k) {
                A = 0;
                B = 0;
                for (uint32_t j = 1; j <= k; ++j) {
                    A += HistAt(j);
                    B += HistAt(k + j);
                }
                if (std::abs(A - B) < 26)
                    break;
            }
            if (k > 8 || A < static_cast<int32_t>(kMinPeriod) || A > static_cast<int32_t>(kMaxPeriod))
                continue;
            FillHistory();
            s_Lock = k;
            // The older period goes in here and Accept adds the newer one, so the average starts
            // with two periods.
            s_Sum = static_cast<uint32_t>(B);
            s_Count = 1;
            s_Locked = static_cast<uint32_t>(A);
            if (Accept(now))
                return;
            continue;
        }

        // While locked, nothing is tested until as many intervals have arrived as the last period
        // had.
        s_Lock -= 1;
        if (s_Lock != 0)
            continue;
        int32_t sum = 0;
        uint32_t used = 0;
        // Sums back from the newest interval, so a period may now split into another number of
        // intervals and still match.
        for (uint32_t j = 1; j <= 8; ++j) {
            sum += HistAt(j);
            if (std::abs(static_cast<int32_t>(s_Locked) - sum) <= 25) {
                used = j;
                break;
            }
        }
        if (used == 0 || sum < static_cast<int32_t>(kMinPeriod) || sum > static_cast<int32_t>(kMaxPeriod)) {
            Unlock();
            continue;
        }
        FillHistory();
        s_Lock = used;
        // The reference follows the newest period, so a slow drift in pitch keeps the lock.
        s_Locked = static_cast<uint32_t>(sum);
        if (Accept(now))
            return;
    }
}

void Tuner_Update(void)
{
    TunerResult& r = s_Result;
    const uint32_t note = s_Note.load(std::memory_order_relaxed);
    if (note >= kTunerNoNote) {
        r.index.store(kTunerNoNote, std::memory_order_relaxed);
        r.state.store(0, std::memory_order_relaxed);
        r.centsIndex.store(0, std::memory_order_relaxed);
        r.cents.store(-50, std::memory_order_relaxed);
        s_LastIndex.store(kTunerNoNote, std::memory_order_relaxed);
        return;
    }
    const int32_t octave = static_cast<int32_t>(s_Octave.load(std::memory_order_relaxed));
    const int32_t raw = static_cast<int32_t>(s_CentsIdx.load(std::memory_order_relaxed));
    const uint32_t type = ToolSettings_GetTunerType();
    const uint32_t m = MachineType();

    uint32_t index = note;
    int32_t offset = 0;
    const Tuning* tuning = nullptr;
    // Machine type 1 has a string table for tunerType 1 alone; its other types show plain notes.
    if (type >= 1 && type <= 6)
        tuning = m == 0 ? &kTunings0[type - 1] : type == 1 ? &kTuningBass1 : nullptr;
    if (tuning) {
        const uint32_t flatSetting = ToolSettings_GetTunerFlat();
        const uint32_t flat = flatSetting > 3 ? 3 : flatSetting;
        const int32_t played = 12 * (octave + 1) + static_cast<int32_t>(note);
        int32_t best = -1, bestDist = 0, bestPos = 0;
        for (uint32_t i = 0; i < tuning->count; ++i) {
            int32_t sn = tuning->s[i].note - static_cast<int32_t>(flat);
            int32_t so = tuning->s[i].octave;
            // A lowered string may cross A into the octave below: {0, 3} one semitone down becomes
            // {11, 2}.
            if (sn < 0) {
                sn += 12;
                so -= 1;
            }
            if (sn == static_cast<int32_t>(note) && so == octave + 1) {
                best = static_cast<int32_t>(i);
                bestPos = 0;
                break;
            }
            const int32_t pos = 12 * so + sn;
            const int32_t dist = std::abs(played - pos);
            // The strict comparison keeps the earlier, higher string when two are equally near.
            if (best < 0 || dist < bestDist) {
                best = static_cast<int32_t>(i);
                bestDist = dist;
                bestPos = played - pos;
            }
        }
        // With a tuning the index is the string number from 1; without one it is the note from 0
        // to 11.
        index = static_cast<uint32_t>(best) + 1;
        // A note other than the string's own pushes the display to the end of the scale. A sharp
        // at 110 Hz sits at 37, nearest to the A string at 36, so the offset is 52 and the clamp
        // below gives 52.
        offset = bestPos < 0 ? -52 : bestPos > 0 ? 52 : 0;
    }

    int32_t i = offset + raw;
    i = i < 0 ? 0 : i > 52 ? 52 : i;
    const uint32_t q = static_cast<uint32_t>(i) * kQStep;
    uint32_t ci;
    // The first reading after silence or a reset is taken as it is; smoothing from an old value
    // would make the display creep in.
    if (s_LastIndex.load(std::memory_order_relaxed) == kTunerNoNote) {
        ci = static_cast<uint32_t>(i);
        r.smoothed.store(q, std::memory_order_relaxed);
    } else {
        const uint64_t sm = r.smoothed.load(std::memory_order_relaxed);
        // The weights add up to 2^31 - 1, about 0.78 old and 0.22 new. Going from index 26 to 31
        // gives 27.1 at first, shown as 27, or +1 cent.
        const uint64_t v = (sm * 1673213602ull + static_cast<uint64_t>(q) * 474270045ull) >> 31;
        r.smoothed.store(static_cast<uint32_t>(v), std::memory_order_relaxed);
        // Half a step is added so that the division rounds to the nearest index.
        ci = static_cast<uint32_t>((v + 20450334u) / kQStep);
    }
    s_LastIndex.store(index, std::memory_order_relaxed);

    int32_t cents = 0;
    if (ci < 26)
        cents = kFlatCents[25 - ci];
    else if (ci > 26)
        cents = kSharpCents[ci - 27];
    r.index.store(index, std::memory_order_relaxed);
    r.centsIndex.store(ci, std::memory_order_relaxed);
    r.cents.store(cents, std::memory_order_relaxed);
    // 1 is in tune within 3 cents, 2 sharp, 3 flat; 0 is set above when there is no note.
    r.state.store(std::abs(cents) <= 3 ? 1 : cents < -3 ? 3 : 2, std::memory_order_relaxed);
}

void Tuner_Reset(void)
{
    s_Result.centsIndex.store(0, std::memory_order_relaxed);
    // Makes the next Tuner_Update start without smoothing.
    s_LastIndex.store(kTunerNoNote, std::memory_order_relaxed);
    s_Result.index.store(kTunerNoNote, std::memory_order_relaxed);
    s_Result.state.store(0, std::memory_order_relaxed);
    s_Result.smoothed.store(0, std::memory_order_relaxed);
}

TunerResult* Tuner_GetResult(void)
{
    return &s_Result;
}

void Tuner_CopyResult(void* dst16)
{
    // Fixed order of the 16 bytes: index, state, cents index, cents. Each word is loaded on its
    // own, and memcpy lets the target be unaligned.
    uint32_t w[4] = {s_Result.index.load(std::memory_order_relaxed),
                     s_Result.state.load(std::memory_order_relaxed),
                     s_Result.centsIndex.load(std::memory_order_relaxed),
                     static_cast<uint32_t>(s_Result.cents.load(std::memory_order_relaxed))};
    std::memcpy(dst16, w, sizeof w);
}

uint32_t Tuner_IndexToBar(uint32_t centsIndex)
{
    if (centsIndex == 26)
        return 64;
    if (centsIndex < 26)
        return kBar[centsIndex];
    const uint32_t i = centsIndex > 52 ? 52 : centsIndex;
    // Index 27 gives 128 - kBar[25] = 78, as far above 64 as index 25 with 50 is below it.
    return 128 - kBar[52 - i];
}

int32_t Tuner_GetCents(void)
{
    // -50 lies outside the table's -45 to 45, so it marks the lack of a reading.
    if (s_Result.centsIndex.load(std::memory_order_relaxed) > 52 ||
        s_Result.index.load(std::memory_order_relaxed) >= kTunerNoNote)
        return -50;
    return s_Result.cents.load(std::memory_order_relaxed);
}

uint32_t Tuner_GetNote(void)
{
    return s_Note.load(std::memory_order_relaxed);
}

uint32_t Tuner_GetOctave(void)
{
    return s_Octave.load(std::memory_order_relaxed);
}

uint32_t Tuner_GetRawCentsIndex(void)
{
    return s_CentsIdx.load(std::memory_order_relaxed);
}

const TunerModeTool* Tuner_GetModeTool(void)
{
    static const TunerModeTool kTool = {
        .buildNoteTable = Tuner_BuildNoteTable,
        .reset = Tuner_Reset,
        .update = Tuner_Update,
        .copyResult = Tuner_CopyResult,
        .result = Tuner_GetResult,
    };
    return &kTool;
}
