#pragma once
// Tuner analysis: turns the pitch detector's zero-crossing intervals into a
// note, an octave and a deviation in cents, and for the string tunings into
// the nearest string. Tuner_Analyze runs on the tuner service thread every
// 2 ms; Tuner_Update runs on the tuner poller every 40 ms in tuner mode.
#include <atomic>
#include <cstdint>

// Result sent to the panel: the first four words (16 bytes) go out as they
// are; the smoothed cents index (fixed point) follows and is not sent.
struct TunerResult {
    std::atomic<uint32_t> index;       // chromatic: note 0..11; strings: number from 1; 12 none
    std::atomic<uint32_t> state;       // 0 none, 1 in tune, 2 sharp, 3 flat
    std::atomic<uint32_t> centsIndex;  // 0..52, 26 centre
    std::atomic<int32_t> cents;        // -45..45, -50 none
    std::atomic<uint32_t> smoothed;    // cents index * 40900668, smoothed
};
static_assert(sizeof(std::atomic<uint32_t>) == 4, "result words are 32 bits");

constexpr uint32_t kTunerNoNote = 12;
constexpr uint32_t kTunerResultBytes = 16;

// One analysis pass over the detector's ring (service thread).
void Tuner_Analyze(void);
// Rebuilds the period and threshold tables for the current calibration and
// machine type; safe while Tuner_Analyze runs (published with one store).
void Tuner_BuildNoteTable(void);
// Refreshes the result from the latest analysis (poller, every 40 ms).
void Tuner_Update(void);
// Clears the result (tuner mode on and off).
void Tuner_Reset(void);
TunerResult* Tuner_GetResult(void);
// Copies the 16 sent bytes of the result (each word loaded on its own).
void Tuner_CopyResult(void* dst16);
// Display position (0..128) of a cents index.
uint32_t Tuner_IndexToBar(uint32_t centsIndex);
// Cents of the result; -50 when there is no pitch or the index is above 52.
int32_t Tuner_GetCents(void);
// Clears the interval history and the result; sets the analysis parameters.
void Tuner_ClearHistory(void);
void Tuner_InitParams(void);

// Analysed note (0..11, 12 none), octave index and raw cents index.
uint32_t Tuner_GetNote(void);
uint32_t Tuner_GetOctave(void);
uint32_t Tuner_GetRawCentsIndex(void);

// Tests: monotonic clock in ms used by the analysis (null = the real one).
void Tuner_SetClock(uint64_t (*nowMs)(void));
