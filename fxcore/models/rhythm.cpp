// Rhythm player: built-in patterns, voice loading and the per-period mixer.
#include "fxcore/models/rhythm.h"

#include "fxcore/core/base/dsp_math.h"
#include "fxcore/core/audio/engine/audio_hooks.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/tool_settings.h"
#include "fxcore/models/voice_load.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Turns a table of built-in patterns into byte streams of timed hits, loads the nine samples of
// the selected pattern, and mixes the triggered ones into the engine's main buffer block by block.
// Codes from a stream go to Rhythm_Trigger, which leaves a gain and a flag in atomics for
// Rhythm_MixBlock to pick up at its next block. A pattern change closes a gain gate, fills the
// spare slot table, publishes it through one atomic pointer and opens the gate again. Rhythm_Init
// has to run first, and nothing is heard until Rhythm_MixerOn.
constexpr uint32_t kBlock = kEngineBlock;
// Length of the gate and level fades: 768 samples, or 12 blocks of 64.
constexpr float kRampSamples = 768.0f;

// Entry k of a pattern record plays in slot kSlotOfEntry[k].
constexpr uint32_t kSlotOfEntry[kRhythmVoiceCount] = {0, 6, 2, 3, 4, 5, 7, 1, 8};

// Indexed by the voice ids in kDefs, so the order is fixed: inserting a name in the middle would
// shift the sound of every pattern that uses a later id. Id 0 marks an entry without a voice.
const char* const kVoiceFiles[kRhythmVoiceIdMax + 1] = {
    "",            "Bell.raw",    "BngHeel.raw", "BngOpen.raw", "BngSlap.raw", "BngTip.raw",  "BrsHit1.raw",
    "BrsHit2.raw", "BrsHit3.raw", "BrsSl1.raw",  "BrsSl2.raw",  "CHH.raw",     "CHHEle.raw",  "CjnBass.raw",
    "CjnOpen.raw", "CjnTip.raw",  "Claves.raw",  "Click.raw",   "CngHeel.raw", "CngOpen.raw", "CngSlap.raw",
    "CngTip.raw",  "DjmbBs.raw",  "DjmbOpn.raw", "DjmbSlp.raw", "HHFoot.raw",  "Kik1.raw",    "Kik2.raw",
    "KikAmb.raw",  "KikLo.raw",   "Maracas.raw", "OHH.raw",     "Ride.raw",    "Rim.raw",     "Snr1.raw",
    "Snr4.raw",    "Snr5.raw",    "SnrAmb.raw",
};

// Gain for each velocity nibble as a fraction of 2^31. The steps are far from linear: velocity 8
// gives about 0.122 and velocity 15 about 0.823, so one voice at top velocity still stays below
// full scale.
constexpr int32_t kVelocity[16] = {
    0,         321203,    3533294,   12847832,  31155151,   62313172,   108887960,  174413406,
    262107751, 375171522, 516808758, 690287271, 898731296, 1145459834, 1433606182, 1766565991,
};

// How a pattern's groove is laid out (our own content).
enum Style : uint8_t {
    // The style selects the case in Compose. Patterns with the same style differ by their voices,
    // their length and, for the first three styles, the last character of the name.
    kRock8, kRock16, kFunk, kFour, kJazz, kShuffle, kCountry, kBossa, kLatin, kHand, kWaltz, kFive,
    kMetro, kGuide,
};

// A pattern before it is composed. The voices also shape the groove, because hits for a slot
// without a voice are dropped.
struct PatternDef {
    const char* name;
    // Voice ids in entry order, not slot order: index 6 plays in slot 7 and index 7 in slot 1, as
    // kSlotOfEntry maps them.
    uint32_t voices[kRhythmVoiceCount];
    uint8_t beats;
    // Length of the whole loop at 12 ticks per beat. It is a whole number of bars, for example 96
    // ticks at 4 beats are two bars. It must stay below 256, because the gaps in a stream are
    // single bytes.
    uint16_t ticks;
    Style style;
};

// clang-format off
const PatternDef kDefs[kRhythmPatternCount] = {
    {"8Beats1",  {26,0,34,0,11,0,28,37,17}, 4, 96, kRock8},
    {"8Beats2",  {26,0,34,0,11,0,28,37,17}, 4, 96, kRock8},
    {"8Beats3",  {26,0,8,0,11,0,28,37,17}, 4, 96, kRock8},
    {"8Beats4",  {26,0,8,31,11,0,28,37,17}, 4, 96, kRock8},
    {"16Beats1", {26,0,34,0,11,0,28,37,17}, 4, 96, kRock16},
    {"16Beats2", {26,0,34,0,11,0,28,37,17}, 4, 96, kRock16},
    {"Funk1",    {26,0,34,35,11,31,28,37,17}, 4, 96, kFunk},
    {"Funk2",    {26,0,34,35,11,31,28,37,17}, 4, 96, kFunk},
    {"Fusion",   {26,35,34,0,11,0,28,37,17}, 4, 96, kFunk},
    {"JzFunk1",  {26,0,34,0,11,31,28,37,17}, 4, 96, kFunk},
    {"JzFunk2",  {26,0,34,35,11,31,28,37,17}, 4, 96, kFunk},
    {"Pop80s1",  {26,0,34,0,11,0,28,37,17}, 4, 96, kRock8},
    {"Pop80s2",  {26,0,34,35,11,0,28,37,17}, 4, 96, kRock16},
    {"Motown",   {26,0,34,0,11,0,28,37,17}, 4, 96, kFour},
    {"Disco",    {26,0,34,0,11,31,28,37,17}, 4, 96, kFour},
    {"Jazz1",    {29,0,0,0,25,32,28,0,17}, 4, 96, kJazz},
    {"Jazz2",    {29,0,33,0,11,31,28,37,17}, 4, 96, kJazz},
    {"Jazz3",    {0,7,9,10,25,0,0,0,17}, 4, 96, kJazz},
    {"Jazz4",    {29,7,9,10,25,31,28,37,17}, 4, 96, kJazz},
    {"Country1", {26,0,6,35,0,0,28,37,17}, 2, 96, kCountry},
    {"Country2", {26,0,7,35,0,0,28,37,17}, 2, 96, kCountry},
    {"Blues1",   {26,0,34,35,11,0,28,37,17}, 4, 96, kShuffle},
    {"Blues2",   {26,0,34,35,11,0,28,37,17}, 4, 96, kRock8},
    {"Shuffle1", {26,0,7,8,0,0,28,37,17}, 4, 96, kShuffle},
    {"Shuffle2", {26,0,7,8,0,0,28,37,17}, 4, 96, kShuffle},
    {"Shuffle3", {26,0,34,35,11,31,28,37,17}, 4, 96, kShuffle},
    {"Shuffle4", {26,0,7,8,11,31,28,37,17}, 4, 96, kShuffle},
    {"Bossa1",   {29,30,33,0,0,11,28,0,17}, 4, 192, kBossa},
    {"Bossa2",   {29,30,33,0,25,32,28,0,17}, 4, 192, kBossa},
    {"Cajon1",   {13,0,14,15,0,0,0,0,17}, 4, 48, kHand},
    {"Cajon2",   {13,0,14,15,0,0,0,0,17}, 4, 96, kHand},
    {"Cajon3",   {13,0,14,15,0,0,0,0,17}, 4, 96, kHand},
    {"Cajon4",   {13,0,14,15,0,0,0,0,17}, 4, 96, kHand},
    {"Samba1",   {29,0,33,0,11,31,28,0,17}, 4, 96, kLatin},
    {"Samba2",   {26,0,7,8,0,0,28,37,17}, 4, 96, kLatin},
    {"Samba3",   {26,0,7,8,0,0,28,37,17}, 4, 96, kLatin},
    {"Salsa1",   {16,30,19,20,18,3,4,2,17}, 4, 96, kLatin},
    {"Salsa2",   {16,30,19,20,18,3,4,2,17}, 4, 96, kLatin},
    {"CubaGrv1", {19,20,18,21,3,4,2,5,17}, 4, 96, kLatin},
    {"CubaGrv2", {19,20,18,21,3,4,2,5,17}, 4, 96, kLatin},
    {"Djembe1",  {22,0,23,24,0,0,0,0,17}, 4, 96, kHand},
    {"Djembe2",  {22,0,23,24,0,0,0,0,17}, 4, 96, kHand},
    {"Reggae1",  {26,0,33,0,11,0,28,37,17}, 4, 192, kRock8},
    {"Reggae2",  {26,0,33,0,11,0,28,37,17}, 4, 192, kRock16},
    {"NuSoul1",  {26,0,36,0,11,0,28,0,17}, 4, 96, kRock16},
    {"NuSoul2",  {26,0,34,0,11,31,28,37,17}, 4, 96, kFunk},
    {"LoFiHH1",  {26,0,36,0,11,0,28,0,17}, 4, 96, kRock8},
    {"LoFiHH2",  {26,0,36,0,11,31,28,0,17}, 4, 96, kShuffle},
    {"NuJazz1",  {26,0,33,0,11,31,28,0,17}, 4, 96, kRock16},
    {"NuJazz2",  {26,0,36,0,11,31,28,0,17}, 4, 96, kFunk},
    {"House1",   {26,27,34,0,11,30,28,37,17}, 4, 96, kFour},
    {"House2",   {26,27,36,35,11,30,19,20,17}, 4, 96, kFour},
    {"Techno1",  {26,27,0,0,12,0,28,0,17}, 4, 96, kFour},
    {"Techno2",  {26,27,36,34,12,30,28,37,17}, 4, 96, kFour},
    {"DanceHal", {26,27,34,0,11,0,28,37,17}, 4, 96, kFour},
    {"Triplet",  {29,0,34,35,11,0,28,37,17}, 4, 96, kShuffle},
    {"JzWaltz1", {29,0,34,0,0,32,28,37,17}, 3, 72, kWaltz},
    {"JzWaltz2", {29,0,34,25,0,32,28,37,17}, 3, 72, kWaltz},
    {"CtWaltz1", {29,0,33,8,11,32,28,37,17}, 3, 72, kWaltz},
    {"CtWaltz2", {29,0,33,8,11,32,28,37,17}, 3, 72, kWaltz},
    {"5/4Grv1",  {29,0,34,35,11,0,28,37,17}, 5, 60, kFive},
    {"5/4Grv2",  {29,6,7,8,11,0,28,37,17}, 5, 60, kFive},
    {"Metro",    {17,0,0,0,0,0,0,0,16}, 4, 48, kMetro},
    {"Metro3",   {17,0,0,0,0,0,0,0,16}, 3, 72, kMetro},
    {"Metro4",   {17,0,0,0,0,0,0,0,16}, 4, 96, kMetro},
    {"Metro5",   {17,0,0,0,0,0,0,0,16}, 5, 120, kMetro},
    {"Guide1",   {26,0,0,0,11,0,0,0,17}, 4, 96, kGuide},
    {"Guide2",   {16,0,0,0,0,0,0,0,17}, 4, 48, kGuide},
};
// clang-format on

// Count-in streams 0..6.
const uint8_t kCount0[] = {0, 0x98, 12, 0x98, 12, 0x98, 12, 0xF0};
// Same layout as the pattern streams: ticks to wait, then a code, with a closing 0xF0 after the
// last wait. 0x98 is slot 8 at velocity 8, so this is four equal clicks 12 ticks apart, 48 ticks
// in all.
const uint8_t kCount1[] = {0, 0x98, 12, 0x98, 12, 0x98, 12, 0x98, 12, 0xF0};
const uint8_t kCount2[] = {0, 0x98, 12, 0x98, 12, 0x98, 12, 0x98, 12, 0x98, 12, 0xF0};
// Two groups of three clicks, 6 ticks apart. 0x9A is the louder first click of a group (velocity
// 10), 0x96 the softer ones (velocity 6).
const uint8_t kCount3[] = {0, 0x9A, 6, 0x96, 6, 0x96, 6, 0x9A, 6, 0x96, 6, 0x96, 6, 0xF0};
const uint8_t kCount4[] = {0, 0x98, 6, 0x98, 6, 0x98, 6, 0x98, 6, 0x98, 6, 0x98, 6, 0x98, 6, 0x98, 6, 0xF0};
const uint8_t kCount5[] = {0, 0x9A, 6, 0x96, 6, 0x96, 6, 0x9A, 6, 0x96, 6, 0x96, 6, 0x9A, 6,
                           0x96, 6, 0x96, 6, 0x9A, 6, 0x96, 6, 0x96, 6, 0xF0};
const uint8_t kCount6[] = {0, 0x98, 12, 0x98, 12, 0xF0};
// Points at one of the static arrays above and owns nothing. The size includes the closing code.
struct Stream {
    const uint8_t* p;
    uint32_t n;
};
// Rhythm_GetCountIn picks by position in this array, so the order here and the indexes there must
// change together.
const Stream kCountIn[7] = {
    {kCount0, sizeof kCount0}, {kCount1, sizeof kCount1}, {kCount2, sizeof kCount2}, {kCount3, sizeof kCount3},
    {kCount4, sizeof kCount4}, {kCount5, sizeof kCount5}, {kCount6, sizeof kCount6},
};

// --- built-in event streams --------------------------------------------------------

struct Hit {
    // Ticks from the start of the loop, not from the bar or the previous hit. Build turns them
    // into gaps.
    uint32_t tick;
    uint32_t slot;
    uint32_t vel;
};

// Collects the hits of one pattern in any order, then writes them as a stream. Build appends to
// its output and keeps the hits, so it is meant to be called once, after the last Add.
class Groove {
public:
    // Keeps a reference to the definition, which must outlive the groove; the entries of kDefs do.
    Groove(const PatternDef& d) : d_(d)
    {
        // Inverts the entry-to-slot map so that Add can look up a slot's voice. kSlotOfEntry uses
        // each slot once, so every element gets set.
        for (uint32_t k = 0; k < kRhythmVoiceCount; ++k)
            entryOfSlot_[kSlotOfEntry[k]] = k;
    }
    // A hit of slot s, only when the slot holds a voice.
    void Add(uint32_t tick, uint32_t slot, uint32_t vel)
    {
        // Lets Compose ask for hits without knowing the kit: Guide2 shares its style with Guide1
        // but has no voice in slot 4, so its hat hits vanish here. The tick test keeps the last
        // gap in Build from going below zero.
        if (tick >= d_.ticks || d_.voices[entryOfSlot_[slot]] == 0)
            return;
        // The velocity shares a byte with the slot, so a value above 15 would spill into the
        // slot's nibble.
        hits_.push_back({tick, slot, std::clamp(vel, 4u, 15u)});
    }
    void Build(std::vector<uint8_t>* out)
    {
        // Compose adds hits out of time order, and the gaps need rising ticks. The stable sort
        // keeps hits on the same tick in the order they were added, so the stream is the same on
        // every build.
        std::stable_sort(hits_.begin(), hits_.end(), [](const Hit& a, const Hit& b) { return a.tick < b.tick; });
        uint32_t prev = 0;
        for (const Hit& h : hits_) {
            // Gap, then code, with the slot stored as slot + 1 in the high nibble. Metro hits slot
            // 0 at ticks 0, 12, 24 and 36 and gives 0, 0x1F, 12, 0x1A, 12, 0x1A, 12, 0x1A. Hits on
            // the same tick follow each other with a gap of 0.
            out->push_back(static_cast<uint8_t>(h.tick - prev));
            out->push_back(static_cast<uint8_t>(((h.slot + 1) << 4) | h.vel));
            prev = h.tick;
        }
        // The rest of the loop after the last hit. Without it the loop would come out short:
        // Metro's last hit is at 36 of 48 ticks, so 12 are still to wait.
        out->push_back(static_cast<uint8_t>(d_.ticks - prev));
        out->push_back(kRhythmCodeEnd);
    }

private:
    const PatternDef& d_;
    uint32_t entryOfSlot_[kRhythmVoiceCount] = {};
    std::vector<Hit> hits_;
};

// Slots: 0 kick, 1 snare ambience, 2 snare, 3 second snare or ghost, 4 hat,
// 5 open hat or ride, 6 second kick or shaker, 7 kick ambience.
void Compose(const PatternDef& d, uint32_t variant, Groove& g)
{
    // Beats in the whole loop, not in a bar: 96 ticks give 8 passes, and inBar below starts again
    // with every bar.
    const uint32_t beats = d.ticks / 12;
    const uint32_t bar = d.beats;
    for (uint32_t b = 0; b < beats; ++b) {
        const uint32_t t = b * 12;
        const uint32_t inBar = b % bar;
        const bool down = inBar == 0;
        switch (d.style) {
        case kRock8:
        case kRock16:
        case kFunk: {
            // Hat spacing in ticks: 6 gives two hits per beat, 3 gives four.
            const uint32_t step = d.style == kRock8 ? 6 : 3;
            for (uint32_t s = 0; s < 12; s += step)
                g.Add(t + s, 4, s == 0 ? 11 : 8);
            if (inBar == 0 || inBar == 2) {
                g.Add(t, 0, 14);
                g.Add(t, 7, 6);
            }
            if (inBar == 1 || inBar == 3) {
                g.Add(t, 2, 13);
                g.Add(t, 1, 6);
            }
            // An extra kick half a beat after the third beat. 8Beats1 arrives with variant 2 and
            // has none; 8Beats2 arrives with 3 and gets it at tick 24 + 6 = 30, and again one bar
            // later at 78.
            if (variant & 1)
                if (inBar == 2)
                    g.Add(t + 6, 0, 11);
            if (d.style == kFunk) {
                if (inBar == 1)
                    g.Add(t + 9, 0, 10);
                if (inBar == 2 || inBar == 3)
                    g.Add(t + 9, 3, 5);
                if (inBar == 3)
                    g.Add(t + 6, 5, 9);
            }
            // A single pickup in the last beat of the loop, not of each bar: with 96 ticks it
            // falls at 84 + 6 = 90. It needs a voice in slot 3, which 8Beats4 has and 8Beats1
            // lacks.
            if (d.style == kRock8 && inBar == 3 && b + 1 == beats)
                g.Add(t + 6, 3, 9);
            break;
        }
        case kFour:
            g.Add(t, 0, 14);
            g.Add(t, 7, 5);
            g.Add(t, 4, 9);
            g.Add(t + 6, 5, 10);
            g.Add(t + 6, 6, 7);
            if (inBar == 1 || inBar == 3) {
                g.Add(t, 2, 12);
                g.Add(t, 1, 6);
            }
            break;
        case kJazz:
            g.Add(t, 5, down ? 12 : 10);
            if (inBar == 1 || inBar == 3) {
                // Tick 8 of 12 is the last third of the beat, which makes the swing. The shuffle
                // and waltz cases use the same offset.
                g.Add(t + 8, 5, 8);
                g.Add(t, 4, 10);
            }
            g.Add(t, 0, down ? 7 : 5);
            if (inBar == 3)
                g.Add(t + 8, 2, 6);
            g.Add(t, 3, 6);
            g.Add(t + 8, 6, 6);
            break;
        case kShuffle:
            g.Add(t, 4, 10);
            g.Add(t + 8, 4, 7);
            g.Add(t, 5, 6);
            if (inBar == 0 || inBar == 2) {
                g.Add(t, 0, 14);
                g.Add(t, 7, 6);
                g.Add(t + 8, 6, 6);
            } else {
                g.Add(t, 2, 13);
                g.Add(t, 3, 10);
                g.Add(t, 1, 6);
            }
            break;
        case kCountry:
            // With two beats to the bar, the kick takes the first and the snare the second, each
            // with its own ambience slot.
            g.Add(t, down ? 0 : 2, 13);
            g.Add(t, down ? 7 : 1, 6);
            g.Add(t + 6, 3, 9);
            break;
        case kBossa: {
            // Two-bar clave on the rim over a steady kick and shaker.
            static const uint8_t kClave[] = {0, 18, 36, 60, 78};
            // Position within two bars of 4 beats. The bossa patterns last 192 ticks, so the clave
            // runs twice.
            const uint32_t inTwo = t % 96;
            g.Add(t, 0, 10);
            g.Add(t + 9, 0, 8);
            g.Add(t, 7, 5);
            for (uint32_t s = 0; s < 12; s += 3)
                g.Add(t + s, 6, s == 0 ? 9 : 6);
            // Adds the clave strokes that fall within this beat. Stroke 18 is found when inTwo is
            // 12 and lands at t + 6: tick 18 the first time round, and 108 + 6 = 114 the second.
            for (uint8_t c : kClave)
                if (c >= inTwo && c < inTwo + 12)
                    g.Add(t + (c - inTwo), 2, 11);
            g.Add(t, 4, 8);
            g.Add(t + 6, 5, 7);
            break;
        }
        case kLatin:
            g.Add(t, 0, down ? 12 : 9);
            g.Add(t + 6, 6, 8);
            g.Add(t + 3, 4, 8);
            g.Add(t + 9, 4, 7);
            if (inBar == 1 || inBar == 3)
                g.Add(t + 6, 2, 11);
            if (inBar == 2)
                g.Add(t + 9, 3, 12);
            g.Add(t, 5, 8);
            g.Add(t + 6, 7, 7);
            g.Add(t + 9, 1, 6);
            break;
        case kHand:
            if (inBar == 0 || inBar == 2)
                g.Add(t, 0, 14);
            else
                g.Add(t, 2, 12);
            g.Add(t + 6, 3, 8);
            if (inBar == 3)
                g.Add(t + 9, 3, 6);
            break;
        case kWaltz:
            g.Add(t, 5, down ? 11 : 9);
            if (down) {
                g.Add(t, 0, 12);
                g.Add(t, 7, 5);
            } else {
                g.Add(t, 2, 9);
                g.Add(t, 3, 7);
                g.Add(t, 1, 5);
            }
            g.Add(t + 8, 4, 7);
            break;
        case kFive:
            g.Add(t, 4, 10);
            g.Add(t + 6, 4, 7);
            // Splits the five beats as three plus two: kicks on beats 0 and 3, snares on 2 and 4.
            // Beat 1 has just the hat.
            if (inBar == 0 || inBar == 3) {
                g.Add(t, 0, 14);
                g.Add(t, 7, 6);
            }
            if (inBar == 2 || inBar == 4) {
                g.Add(t, 2, 12);
                g.Add(t, 1, 6);
                g.Add(t, 6, 8);
                g.Add(t + 6, 3, 8);
            }
            break;
        case kMetro:
            g.Add(t, 0, down ? 15 : 10);
            break;
        case kGuide:
            g.Add(t, 0, down ? 14 : 10);
            g.Add(t, 4, 9);
            break;
        }
    }
}

// The finished pattern records together with the streams they point into. Moving or copying a
// Table would need care, as the event pointers belong to this object's vectors.
struct Table {
    RhythmPattern rec[kRhythmPatternCount];
    std::vector<uint8_t> streams[kRhythmPatternCount];
    Table()
    {
        for (uint32_t i = 0; i < kRhythmPatternCount; ++i) {
            const PatternDef& d = kDefs[i];
            Groove g(d);
            // Second patterns of a family vary the kick.
            const size_t len = std::strlen(d.name);
            // Uses the last character of the name as a number: "8Beats2" gives 2 + 1 = 3. Names
            // without a digit also give a number, such as 'n' in "Fusion" with 110 - 48 + 1 = 63,
            // which is odd and so adds the extra kick.
            Compose(d, len ? uint32_t(d.name[len - 1] - '0') + 1 : 0, g);
            g.Build(&streams[i]);
            RhythmPattern& r = rec[i];
            std::memset(&r, 0, sizeof r);
            // Cut to the size of the field. A name that fills it completely gets no terminator.
            std::memcpy(r.name, d.name, std::min(std::strlen(d.name), sizeof r.name));
            std::memcpy(r.voiceId, d.voices, sizeof r.voiceId);
            r.beatsPerBar = d.beats;
            r.beatUnit = 4;
            r.unused = std::strcmp(d.name, "Metro") == 0 ? 1 : 2;
            // Taken after Build, because a vector may move its data while it grows. The stream is
            // not touched afterwards, so the pointer stays valid.
            r.events = streams[i].data();
            r.eventBytes = static_cast<uint32_t>(streams[i].size());
        }
    }
};

const Table& Patterns()
{
    // Built by the first call; C++ makes other threads that arrive meanwhile wait. Rhythm_Init
    // calls it early, so later lookups neither build nor allocate.
    static const Table t;
    return t;
}

// --- voices and mixer ----------------------------------------------------------

alignas(16) int16_t s_VoiceArea[kRhythmVoiceAreaBytes / 2];
// One table is live while LoadVoices fills the other. Both point into the same s_VoiceArea, so the
// records are double-buffered but the samples are not.
RhythmVoiceSlot s_Tables[2][kRhythmVoiceCount];
std::atomic<RhythmVoiceSlot*> s_Active{s_Tables[0]};

// Q31 gain per slot. It stays in force until the next trigger or clear, and 0 mutes the slot even
// if its sample is still running.
std::atomic<int32_t> s_Gain[kRhythmVoiceCount];
// Samples mixed since the last trigger or clear.
std::atomic<uint32_t> s_Counter[kRhythmVoiceCount];
// One pending start per slot. A second trigger before the next block merges with the first and
// leaves its own gain.
std::atomic<uint32_t> s_Triggered[kRhythmVoiceCount];
// Audio thread only: play positions in samples (kIdle: not triggered since
// the slot table was published) and the table they belong to.
constexpr uint32_t kIdle = 0xFFFFFFFFu;
uint32_t s_PlayPos[kRhythmVoiceCount] = {kIdle, kIdle, kIdle, kIdle, kIdle, kIdle, kIdle, kIdle, kIdle};
// Compared by address and never read through, just to notice that a new table was published.
const RhythmVoiceSlot* s_PlayTable = nullptr;

std::atomic<uint32_t> s_MixerOn{0};
// Gate and level are separate factors so that a reload can mute the voices without losing the
// level that was set.
float s_Gate = 0.0f;
float s_Level = 1.0f;
float s_Master = 1.0f;

std::atomic<uint32_t> s_TempoLength{0}, s_TempoCount{0};
std::atomic<uint32_t> s_QuantLength{0}, s_QuantCount{0};

void ClearVoices(void)
{
    for (uint32_t v = 0; v < kRhythmVoiceCount; ++v) {
        s_Gain[v].store(0, std::memory_order_relaxed);
        s_Counter[v].store(0, std::memory_order_relaxed);
        s_Triggered[v].store(0, std::memory_order_relaxed);
    }
}

// Writes at most 11 characters, so the last byte stays zero. "ERROR/EMPTY" is exactly 11.
void SetName(char (&dst)[12], const char* src)
{
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, src, std::min(std::strlen(src), sizeof dst - 1));
}

// Loads the nine voices one behind the other into the shared sample area, then publishes the
// table. The area is overwritten in place, so the gate must be at zero: that is when the mixer
// leaves the samples alone.
void LoadVoices(uint32_t pattern)
{
    const RhythmPattern* p = Rhythm_GetPattern(pattern);
    RhythmVoiceSlot* cur = s_Active.load(std::memory_order_relaxed);
    RhythmVoiceSlot* next = cur == s_Tables[0] ? s_Tables[1] : s_Tables[0];
    uint32_t used = 0;
    for (uint32_t k = 0; k < kRhythmVoiceCount; ++k) {
        RhythmVoiceSlot& s = next[kSlotOfEntry[k]];
        const char* name = p ? Rhythm_VoiceFileName(p->voiceId[k]) : "";
        uint8_t* at = reinterpret_cast<uint8_t*>(s_VoiceArea) + used;
        uint32_t size = 0;
        // A voice that fails to load, or is shorter than one 16-bit sample, gets a null sample,
        // which the mixer plays as silence. The space it was offered goes to the next voice.
        if (VoiceLoad(name, at, kRhythmVoiceAreaBytes - used, &size) && size >= 2) {
            s.sample = reinterpret_cast<const int16_t*>(at);
            s.bytes = size & ~1u;
            SetName(s.name, name);
            // Rounded down to an even count so that the next voice starts on a 16-bit boundary: a
            // file of 1001 bytes advances by 1000.
            used += size & ~1u;
        } else {
            s.sample = nullptr;
            s.bytes = 0;
            SetName(s.name, "ERROR/EMPTY");
        }
    }
    // Release order, so a mixer that sees the new pointer also sees the filled records and
    // samples.
    s_Active.store(next, std::memory_order_release);
}

uint32_t PatternSetting(void)
{
    const uint32_t n = ToolSettings_GetRhythmPattern();
    // A stored number outside the table falls back to pattern 0.
    return n < kRhythmPatternCount ? n : 0;
}

float LevelSetting(void)
{
    return DspMath_CurveValue(101, 0, static_cast<int32_t>(std::min(ToolSettings_GetRhythmLevel(), 100u)), 1.0f, 0.0f);
}

inline int32_t SatAdd(int32_t a, int32_t b)
{
    const int64_t s = int64_t(a) + b;
    // Loud voices on the same tick can add up beyond 32 bits. They are held at the limit, where
    // wrapping would flip the sign.
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : int32_t(s);
}

inline int32_t MulQ31(int32_t a, int32_t b)
{
    // The one product that does not fit: -1 times -1 is +1, one step above the largest Q31 value.
    if (a == INT32_MIN && b == INT32_MIN)
        return INT32_MAX;
    return int32_t((int64_t(a) * b) >> 31);
}

}  // namespace

// Null when n is out of range. Otherwise the record, its stream included, lives as long as the
// program.
const RhythmPattern* Rhythm_GetPattern(uint32_t n)
{
    return n < kRhythmPatternCount ? &Patterns().rec[n] : nullptr;
}

// Picks the clicks for one bar of pattern n: 2 beats take stream 6, 3 take stream 0, 5 take stream
// 2. An unknown pattern or metre gets the four clicks of stream 1, so the result is never null.
// bytes_out may be null.
const uint8_t* Rhythm_GetCountIn(uint32_t n, uint32_t* bytes_out)
{
    const RhythmPattern* p = Rhythm_GetPattern(n);
    uint32_t idx = 1;
    if (p && p->beatUnit == 4)
        idx = p->beatsPerBar == 2 ? 6 : p->beatsPerBar == 3 ? 0 : p->beatsPerBar == 5 ? 2 : 1;
    else if (p && p->beatUnit == 8)
        idx = p->beatsPerBar == 6 ? 3 : p->beatsPerBar == 8 ? 4 : p->beatsPerBar == 12 ? 5 : 1;
    if (bytes_out)
        *bytes_out = kCountIn[idx].n;
    return kCountIn[idx].p;
}

const char* Rhythm_VoiceFileName(uint32_t id)
{
    return id <= kRhythmVoiceIdMax ? kVoiceFiles[id] : "";
}

int32_t Rhythm_VelocityGain(uint32_t velocity)
{
    return kVelocity[velocity & 15];
}

// The table that is live at the time of the call. The next reload leaves its records alone but
// overwrites the samples they point to; the reload after that rewrites the records as well.
const RhythmVoiceSlot* Rhythm_GetSlots(void)
{
    return s_Active.load(std::memory_order_acquire);
}

void Rhythm_Init(void)
{
    // Builds the pattern table now, before the mixer or a lookup needs it.
    Patterns();
    ClearVoices();
    SharedWord_Store(&s_Gate, 0.0f);
    SharedWord_Store(&s_Level, 1.0f);
    SharedWord_Store(&s_Master, 1.0f);
    s_MixerOn.store(0, std::memory_order_relaxed);
    Smooth_FloatTime(&s_Gate, 0.0f, kRampSamples, 1);
    ClearVoices();
    LoadVoices(PatternSetting());
    // Opens after the new table is published, so the fade-in already plays the new voices.
    Smooth_FloatTime(&s_Gate, 1.0f, kRampSamples, 0);
    Smooth_FloatTime(&s_Level, LevelSetting(), kRampSamples, 1);
}

void Rhythm_ReloadPattern(void)
{
    // The gate closes first because LoadVoices writes over the samples the live table points to,
    // and MixBlock stops reading them once the gate is exactly zero.
    Smooth_FloatTime(&s_Gate, 0.0f, kRampSamples, 1);
    // Drops pending triggers and old gains, so a hit meant for the old pattern does not start a
    // voice of the new one.
    ClearVoices();
    LoadVoices(PatternSetting());
    Smooth_FloatTime(&s_Gate, 1.0f, kRampSamples, 0);
}

// Reads the setting at the time of the call, so the new value has to be stored first. It also
// brings the level back after Rhythm_LevelOff or a silence code.
void Rhythm_ApplyLevel(void)
{
    Smooth_FloatTime(&s_Level, LevelSetting(), kRampSamples, 1);
}

void Rhythm_LevelOff(void)
{
    Smooth_FloatTime(&s_Level, 0.0f, kRampSamples, 1);
}

void Rhythm_MixerOn(void)
{
    s_MixerOn.store(1, std::memory_order_release);
}

// Freezes the voices where they are: play positions and gains are kept, so a half-played sample
// goes on after Rhythm_MixerOn unless it is triggered again or the voices are reloaded.
void Rhythm_MixerOff(void)
{
    s_MixerOn.store(0, std::memory_order_release);
}

uint32_t Rhythm_IsMixerOn(void)
{
    return s_MixerOn.load(std::memory_order_relaxed);
}

void Rhythm_Trigger(uint8_t code)
{
    if (code == kRhythmCodeSilence) {
        // The level stays at zero after this code. Later hits are not heard until
        // Rhythm_ApplyLevel raises it again.
        Smooth_FloatTime(&s_Level, 0.0f, kRampSamples, 1);
        for (uint32_t v = 0; v < kRhythmVoiceCount; ++v) {
            s_Gain[v].store(0, std::memory_order_relaxed);
            s_Counter[v].store(0, std::memory_order_relaxed);
        }
        return;
    }
    // Below 0x10 the slot would come out as -1, and from 0xA0 on as 9 or more, past the nine
    // slots. End codes and other bytes are dropped here.
    if (code < 0x10 || code > 0x9F)
        return;
    // 0x98 gives 9 - 1 = slot 8, and its low nibble 8 picks the gain.
    const uint32_t v = (code >> 4) - 1u;
    s_Gain[v].store(kVelocity[code & 15], std::memory_order_relaxed);
    s_Counter[v].store(0, std::memory_order_relaxed);
    // Stored last with release order, so the mixer that takes the flag also sees the gain that
    // goes with it.
    s_Triggered[v].store(1, std::memory_order_release);
}

void Rhythm_MixBlock(void)
{
    if (!s_MixerOn.load(std::memory_order_acquire)) {
        // Fades keep running while the mixer is off; otherwise a ramp started then would never
        // reach its target. The main buffer is left untouched.
        for (uint32_t n = 0; n < kBlock; ++n) {
            Smooth_IntTick(n);
            Smooth_FloatTick(n);
        }
        return;
    }
    // 1. Render each voice's next 64 samples (the slot table only while the gate is open).
    static int32_t voice[kRhythmVoiceCount][kBlock];
    // Read once for the whole block. If the gate begins to open during the block, the voices start
    // with the next one.
    const bool open = SharedWord_Load(&s_Gate) != 0.0f;
    const RhythmVoiceSlot* slots = s_Active.load(std::memory_order_acquire);
    // Old positions mean nothing for new samples. This comes before the triggers are taken, so a
    // hit that arrives together with a new table still plays.
    if (slots != s_PlayTable) {
        s_PlayTable = slots;
        std::fill(s_PlayPos, s_PlayPos + kRhythmVoiceCount, kIdle);
    }
    for (uint32_t v = 0; v < kRhythmVoiceCount; ++v) {
        // Taken even while the gate is closed. The position then waits at 0, and the voice starts
        // from its beginning once the gate opens.
        const bool trig = s_Triggered[v].exchange(0, std::memory_order_acquire) != 0;
        const RhythmVoiceSlot& s = slots[v];
        if (trig)
            s_PlayPos[v] = 0;
        if (!open || !s.sample) {
            std::fill(voice[v], voice[v] + kBlock, 0);
            continue;
        }
        const uint32_t len = s.bytes / 2;
        for (uint32_t n = 0; n < kBlock; ++n) {
            // kIdle is larger than any length, so a slot not yet triggered and a sample played to
            // its end both give silence here.
            if (s_PlayPos[v] < len)
                voice[v][n] = int32_t(s.sample[s_PlayPos[v]++]) * 65536;
            else
                voice[v][n] = 0;
        }
    }
    // 2. Mix.
    for (uint32_t n = 0; n < kBlock; ++n) {
        Smooth_IntTick(n);
        Smooth_FloatTick(n);
        int32_t mix = 0;
        for (uint32_t v = 0; v < kRhythmVoiceCount; ++v) {
            const uint32_t c = s_Counter[v].load(std::memory_order_relaxed);
            // Stops at the top, so a slot left alone for long does not wrap to zero and look
            // freshly triggered.
            if (c < 0x7FFFFFFFu)
                s_Counter[v].store(c + 1, std::memory_order_relaxed);
            // Sample 16384 at velocity 15 gives 2^30 times 1766565991 shifted down by 31, or
            // 883282995, about 0.41 of full scale.
            mix = SatAdd(mix, MulQ31(voice[v][n], s_Gain[v].load(std::memory_order_relaxed)));
        }
        const float x = float(mix) * (1.0f / 2147483648.0f);
        const float gl = SharedWord_Load(&s_Gate) * SharedWord_Load(&s_Level);
        const float m = SharedWord_Load(&s_Master);
        // The rhythm is mono and goes equally into both halves of the buffer. Gate and level scale
        // the rhythm alone, while the master factor scales everything already in the buffer too.
        g_MainBuf[n] = (g_MainBuf[n] + gl * x) * m;
        g_MainBuf[kBlock + n] = (g_MainBuf[kBlock + n] + gl * x) * m;
    }
}

// Keeps the values for the getters below; the mixer does not use them. The quantized pair works
// the same way.
void Rhythm_SetTempoFrames(uint32_t length, uint32_t count)
{
    s_TempoLength.store(length, std::memory_order_relaxed);
    s_TempoCount.store(count, std::memory_order_relaxed);
}

void Rhythm_SetQuantizedFrames(uint32_t length, uint32_t count)
{
    s_QuantLength.store(length, std::memory_order_relaxed);
    s_QuantCount.store(count, std::memory_order_relaxed);
}

uint32_t Rhythm_GetTempoLength(void)
{
    return s_TempoLength.load(std::memory_order_relaxed);
}

uint32_t Rhythm_GetTempoCount(void)
{
    return s_TempoCount.load(std::memory_order_relaxed);
}

uint32_t Rhythm_GetQuantizedLength(void)
{
    return s_QuantLength.load(std::memory_order_relaxed);
}

uint32_t Rhythm_GetQuantizedCount(void)
{
    return s_QuantCount.load(std::memory_order_relaxed);
}

namespace {
// The engine mixes the rhythm through its hook.
[[maybe_unused]] const bool s_Hooked = (AudioHooks_SetRhythmMix(Rhythm_MixBlock), true);
}  // namespace
