// Rhythm patterns, voices and the mixer, driven period by period.
#include "fxcore/chain/settings/global.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/chain/rhy_lp_setting.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "fxcore/models/voice_load.h"
#include "rhy_lp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <set>
#include <string>

namespace {

// What the table test expects of one pattern. A beat is 12 ticks, so the two counts give the
// stream's length in bars: 96 ticks at 4 beats are two bars, 192 are four, and 60 at 5 beats are
// one.
struct PatternCase {
    const char* name;
    uint32_t beats;
    uint32_t ticks;
};

// Names in table order with their bars and stream lengths.
const PatternCase kPatterns[kRhythmPatternCount] = {
    {"8Beats1", 4, 96},  {"8Beats2", 4, 96},   {"8Beats3", 4, 96},  {"8Beats4", 4, 96},  {"16Beats1", 4, 96},
    {"16Beats2", 4, 96}, {"Funk1", 4, 96},     {"Funk2", 4, 96},    {"Fusion", 4, 96},   {"JzFunk1", 4, 96},
    {"JzFunk2", 4, 96},  {"Pop80s1", 4, 96},   {"Pop80s2", 4, 96},  {"Motown", 4, 96},   {"Disco", 4, 96},
    {"Jazz1", 4, 96},    {"Jazz2", 4, 96},     {"Jazz3", 4, 96},    {"Jazz4", 4, 96},    {"Country1", 2, 96},
    {"Country2", 2, 96}, {"Blues1", 4, 96},    {"Blues2", 4, 96},   {"Shuffle1", 4, 96}, {"Shuffle2", 4, 96},
    {"Shuffle3", 4, 96}, {"Shuffle4", 4, 96},  {"Bossa1", 4, 192},  {"Bossa2", 4, 192},  {"Cajon1", 4, 48},
    {"Cajon2", 4, 96},   {"Cajon3", 4, 96},    {"Cajon4", 4, 96},   {"Samba1", 4, 96},   {"Samba2", 4, 96},
    {"Samba3", 4, 96},   {"Salsa1", 4, 96},    {"Salsa2", 4, 96},   {"CubaGrv1", 4, 96}, {"CubaGrv2", 4, 96},
    {"Djembe1", 4, 96},  {"Djembe2", 4, 96},   {"Reggae1", 4, 192}, {"Reggae2", 4, 192}, {"NuSoul1", 4, 96},
    {"NuSoul2", 4, 96},  {"LoFiHH1", 4, 96},   {"LoFiHH2", 4, 96},  {"NuJazz1", 4, 96},  {"NuJazz2", 4, 96},
    {"House1", 4, 96},   {"House2", 4, 96},    {"Techno1", 4, 96},  {"Techno2", 4, 96},  {"DanceHal", 4, 96},
    {"Triplet", 4, 96},  {"JzWaltz1", 3, 72},  {"JzWaltz2", 3, 72}, {"CtWaltz1", 3, 72}, {"CtWaltz2", 3, 72},
    {"5/4Grv1", 5, 60},  {"5/4Grv2", 5, 60},   {"Metro", 4, 48},    {"Metro3", 3, 72},   {"Metro4", 4, 96},
    {"Metro5", 5, 120},  {"Guide1", 4, 96},    {"Guide2", 4, 48},
};

// An unknown name gives 0, which is also the index of 8Beats1, so names must be spelled as in the
// table.
uint32_t PatternIndex(const char* name)
{
    for (uint32_t i = 0; i < kRhythmPatternCount; ++i)
        if (std::strcmp(kPatterns[i].name, name) == 0)
            return i;
    return 0;
}

// First frame of each run of non-zero output after silence.
std::vector<uint32_t> Onsets(const std::vector<float>& x)
{
    // Starting in the quiet state makes a non-zero first frame count as an onset. For {0, 0, 0.5,
    // 0.5, 0, 0.3} the result is {2, 5}. Two hits without an exact zero between them merge into
    // one, so the tests use voices shorter than the gap between hits.
    std::vector<uint32_t> out;
    bool quiet = true;
    for (uint32_t i = 0; i < x.size(); ++i) {
        if (x[i] != 0.0f && quiet)
            out.push_back(i);
        quiet = x[i] == 0.0f;
    }
    return out;
}

// The frame from which a hit of stream tick t sounds, the stream started on a
// pass at frame 64 (tick n falls on the first pass at or past 2000 n frames at
// 120 BPM; the trigger sounds from the next period).
uint32_t OnsetFrame(uint32_t t)
{
    const uint32_t n = t + 1;
    // Rounds 2000 n up to a multiple of the 64-frame period. Stream tick 0 has n = 1 and gives
    // 2048; stream tick 12 has n = 13, and 26000 becomes 26048.
    return 64 * ((2000 * n + 63) / 64);
}

// Lists the ticks at which one slot is hit. The parameter bars counts passes over the whole event
// stream, which may itself hold several bars. The tick count runs on from pass to pass, and the
// end marker's wait is added too; otherwise each later pass would start early.
std::vector<uint32_t> StreamTicks(const RhythmPattern* p, uint32_t slot, uint32_t bars)
{
    std::vector<uint32_t> out;
    uint32_t t = 0;
    for (uint32_t bar = 0; bar < bars; ++bar) {
        for (uint32_t i = 0; i + 1 < p->eventBytes; i += 2) {
            t += static_cast<int8_t>(p->events[i]);
            const uint8_t code = p->events[i + 1];
            // The high nibble is the slot plus one and the low nibble the velocity: 0x1F is slot 0
            // at velocity 15. A high nibble of 0 wraps to a huge unsigned number and matches no
            // slot, and velocity 0 is not counted as a hit.
            if (code != kRhythmCodeEnd && ((code >> 4) - 1u) == slot && (code & 15))
                out.push_back(t);
        }
    }
    return out;
}

}  // namespace

TEST(RhythmPatterns, TableHoldsNamesBarsAndLengths)
{
    for (uint32_t i = 0; i < kRhythmPatternCount; ++i) {
        const RhythmPattern* p = Rhythm_GetPattern(i);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(kPatterns[i].name);
        EXPECT_EQ(std::string(p->name, strnlen(p->name, sizeof p->name)), kPatterns[i].name);
        EXPECT_EQ(p->beatsPerBar, kPatterns[i].beats);
        EXPECT_EQ(p->beatUnit, 4);
        EXPECT_EQ(p->unused, std::strcmp(kPatterns[i].name, "Metro") == 0 ? 1 : 2);
        // Pairs; first wait 0; codes only 0x14..0x9A and the end marker last.
        ASSERT_GE(p->eventBytes, 4u);
        // The loop below steps by two and reads the byte after k, so an odd length would take it
        // past the events.
        ASSERT_EQ(p->eventBytes % 2, 0u);
        EXPECT_EQ(p->events[0], 0);
        uint32_t ticks = 0;
        for (uint32_t k = 0; k < p->eventBytes; k += 2) {
            const int8_t wait = static_cast<int8_t>(p->events[k]);
            const uint8_t code = p->events[k + 1];
            EXPECT_GE(wait, 0);
            ticks += uint32_t(wait);
            // The end marker may stand only in the last pair; in an earlier pair it would have to
            // pass as a hit code.
            if (k + 2 == p->eventBytes) {
                EXPECT_EQ(code, kRhythmCodeEnd);
            } else {
                EXPECT_TRUE(code >= 0x14 && code <= 0x9A) << int(code);
                // Hits only on slots that hold a voice.
                const uint32_t slot = (code >> 4) - 1u;
                // Voice entries are not in slot order: slot 1 takes entry 7, slot 6 entry 1 and
                // slot 7 entry 6. A code of 0x84 is slot 7, so voiceId[6] must be set.
                const uint32_t entryOfSlot[9] = {0, 7, 2, 3, 4, 5, 1, 6, 8};
                EXPECT_NE(p->voiceId[entryOfSlot[slot]], 0u) << "slot " << slot;
            }
        }
        // The sum includes the wait before the end marker, which carries the stream to the end of
        // its last bar.
        EXPECT_EQ(ticks, kPatterns[i].ticks);
    }
    // The first index past the table gives null, not a default pattern.
    EXPECT_EQ(Rhythm_GetPattern(kRhythmPatternCount), nullptr);
    // Spot checks of the voice ids.
    const uint32_t jazz3[9] = {0, 7, 9, 10, 25, 0, 0, 0, 17};
    EXPECT_EQ(std::memcmp(Rhythm_GetPattern(PatternIndex("Jazz3"))->voiceId, jazz3, sizeof jazz3), 0);
    const uint32_t house2[9] = {26, 27, 36, 35, 11, 30, 19, 20, 17};
    EXPECT_EQ(std::memcmp(Rhythm_GetPattern(PatternIndex("House2"))->voiceId, house2, sizeof house2), 0);
    const uint32_t metro5[9] = {17, 0, 0, 0, 0, 0, 0, 0, 16};
    EXPECT_EQ(std::memcmp(Rhythm_GetPattern(PatternIndex("Metro5"))->voiceId, metro5, sizeof metro5), 0);
    EXPECT_STREQ(Rhythm_VoiceFileName(1), "Bell.raw");
    EXPECT_STREQ(Rhythm_VoiceFileName(37), "SnrAmb.raw");
    // Voice ids run from 1 to 37. Both 0, which marks an entry without a voice, and 38 give an
    // empty name.
    EXPECT_STREQ(Rhythm_VoiceFileName(0), "");
    EXPECT_STREQ(Rhythm_VoiceFileName(38), "");
}

TEST(RhythmPatterns, CountInFollowsTheTimeSignature)
{
    struct Case {
        const char* pattern;
        uint32_t clicks;
        uint32_t ticks;
    } cases[] = {
        {"8Beats1", 4, 48}, {"Country1", 2, 24}, {"JzWaltz1", 3, 36}, {"5/4Grv2", 5, 60}, {"Metro3", 3, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        uint32_t bytes = 0;
        // The count-in lasts one bar whatever the length of the pattern: 8Beats1 has 96 ticks in
        // its stream but 4 clicks over 48 ticks here.
        const uint8_t* s = Rhythm_GetCountIn(PatternIndex(c.pattern), &bytes);
        ASSERT_NE(s, nullptr);
        uint32_t clicks = 0, ticks = 0;
        for (uint32_t k = 0; k < bytes; k += 2) {
            ticks += s[k];
            // 0x98 is slot 8 at velocity 8, so the count-in relies on the pattern having a voice
            // in that slot.
            if (s[k + 1] == 0x98)
                ++clicks;
        }
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(s[bytes - 1], kRhythmCodeEnd);
    }
}

// Gives each test its own rig with Metro loaded and a constant Click in slot 0, so the output
// level can be read straight off a period. Tests that change a voice file or the pattern
// afterwards call Rhythm_ReloadPattern and let the rig run again before they measure.
class RhythmMix : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig = std::make_unique<SeqRig>();
        // Metro: Click in slot 0, Claves in slot 8.
        WriteVoice(rig->board(), "Click.raw", ConstVoice(1000, 32767));
        Global_SetRhythmPattern(PatternIndex("Metro"));
        Rhythm_Init();
        rig->Run(20);  // the gate and level ramps settle
    }
    void TearDown() override
    {
        // The post needs a period to be taken up, so the rig runs once more before it is
        // destroyed.
        RhyLp_Post(2);
        rig->Run(1);
        rig.reset();
    }
    std::unique_ptr<SeqRig> rig;
};

TEST_F(RhythmMix, VelocityScalesAVoiceAndZeroSilences)
{
    Rhythm_MixerOn();
    struct Case {
        uint8_t code;
        double level;
    } cases[] = {{0x1F, 0.8226}, {0x10, 0.0}, {0x18, 262107751.0 / 2147483648.0}};
    // The cases share slot 0 and follow each other period by period. The 1000-sample voice of the
    // first case is still sounding when 0x10 arrives, so the zero case shows that velocity 0 cuts
    // a running voice.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        Rhythm_Trigger(c.code);
        float out[64];
        rig->Period(nullptr, nullptr, out, nullptr);
        // Full scale is 32768: the constant 32767 at velocity 15 gives about 0.8226 on every frame
        // of the period, with no fade-in at the trigger.
        for (float v : out)
            EXPECT_NEAR(v, c.level * 32767.0 / 32768.0, 1e-4);
    }
    EXPECT_EQ(Rhythm_VelocityGain(15), 1766565991);
}

TEST_F(RhythmMix, RetriggerRestartsFromTheFirstSample)
{
    std::vector<int16_t> ramp(3000);
    // Each sample's value tells its position, so the output shows where playback stands. The
    // largest, 2999 * 8 = 23992, still fits 16 bits.
    for (uint32_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i * 8);
    WriteVoice(rig->board(), "Click.raw", ramp);
    Rhythm_ReloadPattern();
    rig->Run(20);
    Rhythm_MixerOn();
    const double g = 1766565991.0 / 2147483648.0;
    Rhythm_Trigger(0x1F);
    float out[64];
    rig->Period(nullptr, nullptr, out, nullptr);
    rig->Period(nullptr, nullptr, out, nullptr);
    EXPECT_NEAR(out[0], 64 * 8 / 32768.0 * g, 1e-5);  // second period: sample 64
    // Without a restart the next frame would be sample 128, about 0.0257; the restart gives sample
    // 0 and then sample 1.
    Rhythm_Trigger(0x1F);
    rig->Period(nullptr, nullptr, out, nullptr);
    EXPECT_NEAR(out[0], 0.0, 1e-6);
    EXPECT_NEAR(out[1], 8 / 32768.0 * g, 1e-5);
    // The voice plays once: after its end the slot is silent.
    rig->Run(60);
    rig->Period(nullptr, nullptr, out, nullptr);
    EXPECT_EQ(out[63], 0.0f);
}

TEST_F(RhythmMix, OnsetsFallOnTheirTicks)
{
    const RhythmPattern* metro = Rhythm_GetPattern(PatternIndex("Metro"));
    // 300 samples end well within one tick of 2000 frames, so silence separates the hits and
    // Onsets sees each one.
    WriteVoice(rig->board(), "Click.raw", ConstVoice(300, 20000));
    Rhythm_ReloadPattern();
    rig->Run(20);
    RhyLp_Post(1);
    // Collection starts with the period that takes up the post, so indexes into the collected
    // output compare directly with OnsetFrame.
    rig->collect = true;
    rig->Run(3 * 48 * 2000 / 64);  // three bars of Metro at 120 BPM
    std::vector<float> x(rig->left.begin(), rig->left.end());
    std::vector<uint32_t> got = Onsets(x);
    std::vector<uint32_t> want;
    for (uint32_t t : StreamTicks(metro, 0, 3))
        want.push_back(OnsetFrame(t));
    ASSERT_EQ(want.size(), 12u);  // Metro repeats every bar of 4 beats
    // Checked before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), want.size());
    for (uint32_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    // Accented downbeat: velocity 15 then 10.
    EXPECT_GT(std::fabs(x[got[0]]), std::fabs(x[got[1]]));
}

TEST_F(RhythmMix, BossaTakesFourBarsBeforeItRepeats)
{
    const RhythmPattern* p = Rhythm_GetPattern(PatternIndex("Bossa1"));
    uint32_t ticks = 0;
    for (uint32_t k = 0; k < p->eventBytes; k += 2)
        ticks += p->events[k];
    // Four bars of 4 beats at 12 ticks are 192 ticks.
    EXPECT_EQ(ticks, 4u * p->beatsPerBar * 12);
    Global_SetRhythmPattern(PatternIndex("Bossa1"));
    RhyLp_Post(1);
    rig->Run(1);
    RhyLpDebug d;
    // One whole pass over the stream: 192 * 2000 frames are 6000 periods. The bar counter then
    // reads 4, so it has not gone back to 0 within the four bars.
    rig->Run(192 * 2000 / 64);
    RhyLp_GetDebug(&d);
    EXPECT_EQ(d.bar, 4u);
    EXPECT_EQ(d.beat, 0u);
}

TEST_F(RhythmMix, MissingAndOversizedVoicesLeaveSilentSlots)
{
    // Jazz1: KikLo 29 (slot 0), HHFoot 25 (slot 4), Ride 32 (slot 5), KikAmb 28 (slot 7), Click 17 (slot 8).
    std::filesystem::remove(rig->board().path("/usr/local/R382/voice/HHFoot.raw"));
    // One sample more than the whole voice area holds, so it cannot fit even when nothing else is
    // loaded.
    WriteVoice(rig->board(), "Ride.raw", ConstVoice(kRhythmVoiceAreaBytes / 2 + 1, 100));
    Global_SetRhythmPattern(PatternIndex("Jazz1"));
    Rhythm_ReloadPattern();
    const RhythmVoiceSlot* s = Rhythm_GetSlots();
    struct Case {
        uint32_t slot;
        const char* name;
        uint32_t bytes;
    } cases[] = {
        {0, "KikLo.raw", 8000}, {4, "ERROR/EMPTY", 0}, {5, "ERROR/EMPTY", 0},
        {7, "KikAmb.raw", 8000}, {8, "Click.raw", 2000}, {2, "ERROR/EMPTY", 0},
    };
    // A missing file, an oversized file and an entry without a voice (slot 2) all end the same
    // way: the placeholder name, a null sample and 0 bytes. The 2000 bytes of Click are the 1000
    // samples written by SetUp.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_STREQ(s[c.slot].name, c.name);
        EXPECT_EQ(s[c.slot].sample != nullptr, c.bytes != 0);
        EXPECT_EQ(s[c.slot].bytes, c.bytes);
    }
    rig->Run(20);
    Rhythm_MixerOn();
    Rhythm_Trigger(0x5F);  // slot 4: missing
    Rhythm_Trigger(0x6F);  // slot 5: too big
    float out[64];
    // Triggering a slot with a null sample must leave the period at exact silence.
    rig->Period(nullptr, nullptr, out, nullptr);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST_F(RhythmMix, VoicesThatNoLongerFitTheAreaAreRefused)
{
    // 8Beats1 entries in order: Kik1, -, Snr1, -, CHH, -, KikAmb, SnrAmb, Click.
    const uint32_t big = 60000;  // bytes each: the fifth loaded voice no longer fits
    // Voices load in entry order, not slot order. SnrAmb is entry 7, hence the fifth to load, and
    // belongs to slot 1, which is why that slot ends up empty while slot 7 is filled. A refused
    // voice does not stop the load: Click, the last entry, needs only 2000 bytes.
    for (const char* n : {"Kik1.raw", "Snr1.raw", "CHH.raw", "KikAmb.raw", "SnrAmb.raw"})
        WriteVoice(rig->board(), n, ConstVoice(big / 2, 5));
    Global_SetRhythmPattern(PatternIndex("8Beats1"));
    Rhythm_ReloadPattern();
    const RhythmVoiceSlot* s = Rhythm_GetSlots();
    EXPECT_STREQ(s[0].name, "Kik1.raw");
    EXPECT_STREQ(s[2].name, "Snr1.raw");
    EXPECT_STREQ(s[4].name, "CHH.raw");
    EXPECT_STREQ(s[7].name, "KikAmb.raw");
    EXPECT_STREQ(s[1].name, "ERROR/EMPTY");  // 4 x 60000 loaded, 16,000 left
    EXPECT_STREQ(s[8].name, "Click.raw");     // the small click still fits
}

TEST(VoiceLoad, RefusesBeforeReadingAndReportsMissingFiles)
{
    TestBoard board("", false);
    WriteVoice(board, "Kik1.raw", ConstVoice(100, 7));
    int16_t buf[200];
    struct Case {
        const char* name;
        uint32_t capacity;
        int result;
        uint32_t size;
    } cases[] = {
        {"Kik1.raw", 400, 1, 200}, {"Kik1.raw", 200, 1, 200}, {"Kik1.raw", 199, 0, 0},
        {"Nope.raw", 400, 0, 0},   {"", 400, 0, 0},
    };
    // Capacity is in bytes: 100 samples need 200, so 200 is just enough and 199 is refused. A
    // missing file and an empty name give the same result as a refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.capacity));
        // The -1 fill shows whether a refused load touched the buffer.
        std::fill(buf, buf + 200, int16_t(-1));
        uint32_t size = 0;
        EXPECT_EQ(VoiceLoad(c.name, buf, c.capacity, &size), c.result);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(buf[0], c.result ? 7 : -1);  // a refused file is not read at all
    }
}

TEST_F(RhythmMix, PatternChangeWhilePlayingReloadsAndRestarts)
{
    RhyLp_Post(1);
    // The integer division comes first: 46 * 20 = 920 periods, or 58880 frames, about 29 ticks.
    // That is past the first beat, so a restart can be told from playing on.
    rig->Run(3000 / 64 * 20);
    RhyLpDebug d;
    RhyLp_GetDebug(&d);
    ASSERT_GT(d.ticks, 12u);
    WriteVoice(rig->board(), "Claves.raw", ConstVoice(300, 20000));
    // Guide2: Claves in slot 0 (every beat).
    RhyLpSetting_SetRhythmPattern(PatternIndex("Guide2"));
    // No period has run since the change, so the new voices are loaded within the setting call
    // itself.
    EXPECT_STREQ(Rhythm_GetSlots()[0].name, "Claves.raw");
    rig->collect = true;
    // Drops earlier output so that index 0 is the first frame after the change and OnsetFrame
    // applies as for a fresh start.
    rig->left.clear();
    rig->Run(3 * 2000 / 64 + 40);  // the restart and three beats
    RhyLp_GetDebug(&d);
    EXPECT_EQ(d.beatsPerBar, 4u);
    std::vector<uint32_t> got = Onsets(rig->left);
    ASSERT_GE(got.size(), 1u);
    // The pattern started over: its first hit on the first tick after the restart.
    EXPECT_EQ(got[0], OnsetFrame(0));
    if (got.size() >= 2)
        EXPECT_EQ(got[1], OnsetFrame(12));
}
