#pragma once
// The rhythm player: 68 built-in patterns whose event streams (12 ticks per
// quarter note) trigger up to nine sampled voices. The sequencer steps the
// streams and triggers voices; the audio thread mixes them once per period.
#include <cstdint>

constexpr uint32_t kRhythmPatternCount = 68;
constexpr uint32_t kRhythmVoiceCount = 9;
constexpr uint32_t kRhythmVoiceAreaBytes = 256000;
constexpr uint32_t kRhythmVoiceIdMax = 37;
constexpr uint8_t kRhythmCodeEnd = 0xF0;
constexpr uint8_t kRhythmCodeSilence = 0xFF;

// A built-in pattern. The stream is pairs {wait (signed ticks), code}.
struct RhythmPattern {
    char name[12];
    uint32_t voiceId[kRhythmVoiceCount];  // per voice entry, 0 = empty
    uint8_t beatsPerBar;
    uint8_t beatUnit;
    uint8_t unused;     // 2 (1 for "Metro"); nothing reads it
    uint8_t zero[5];
    const uint8_t* events;
    uint32_t eventBytes;
};

// One voice slot of the active table.
struct RhythmVoiceSlot {
    const int16_t* sample;  // null when empty
    uint32_t bytes;
    char name[12];
};

// Start-up: mixer state, then the voices of the rhythmPattern setting.
void Rhythm_Init(void);
// Closes the gate, loads the voices of the current rhythmPattern, opens it.
void Rhythm_ReloadPattern(void);
// Level ramps to rhythmLevel / 100, or to 0 (768 samples, waiting).
void Rhythm_ApplyLevel(void);
void Rhythm_LevelOff(void);
void Rhythm_MixerOn(void);
void Rhythm_MixerOff(void);
uint32_t Rhythm_IsMixerOn(void);

// Pattern n (0..67), null beyond; the count-in stream (pairs) of pattern n.
const RhythmPattern* Rhythm_GetPattern(uint32_t n);
const uint8_t* Rhythm_GetCountIn(uint32_t n, uint32_t* bytes_out);
// Voice file name of id 1..37, "" otherwise.
const char* Rhythm_VoiceFileName(uint32_t id);

// A stream code: 0x10..0x9F triggers voice slot (code >> 4) - 1 at velocity
// code & 15 from the next period; 0xFF silences all voices; others are ignored.
void Rhythm_Trigger(uint8_t code);

// Audio thread: renders one period of the voices into g_MainBuf (both halves).
void Rhythm_MixBlock(void);

// The preset loop's timing words (samples, ticks) the sequencer reads, and the
// last quantized close (samples, ticks).
void Rhythm_SetTempoFrames(uint32_t length, uint32_t count);
void Rhythm_SetQuantizedFrames(uint32_t length, uint32_t count);
uint32_t Rhythm_GetTempoLength(void);
uint32_t Rhythm_GetTempoCount(void);
uint32_t Rhythm_GetQuantizedLength(void);
uint32_t Rhythm_GetQuantizedCount(void);

// The active slot table (nine entries).
const RhythmVoiceSlot* Rhythm_GetSlots(void);

// Velocity 0..15 as a Q31 gain.
int32_t Rhythm_VelocityGain(uint32_t velocity);
