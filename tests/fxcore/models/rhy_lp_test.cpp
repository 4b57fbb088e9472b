// The sequencer: posting rules, status codes and the looper scripts, run
// period by period through the sequencer and the looper engine.
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/looper_testing.h"
#include "fxcore/chain/rhy_lp_setting.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "rhy_lp_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kAny = 0xFFFFFFFFu;

// Empties the command queue without running a sequencer pass, so a test sees which commands were
// posted and none of them is carried out.
std::vector<uint32_t> Posted(void)
{
    std::vector<uint32_t> out;
    uint32_t c;
    while (RhyLp_TakePosted(&c) == 0)
        out.push_back(c);
    return out;
}

class Seq : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rig comes first: it writes the voice files and resets the sequencer before the
        // rhythm and looper are initialised.
        rig = std::make_unique<SeqRig>();
        Looper_SetRampWait(0);
        Rhythm_Init();
        Looper_Init();
        rig->Run(20);  // gates open
        // Drops the events of the start-up periods, so that tests can count their own.
        rig->TakeEvents();
    }
    void TearDown() override
    {
        // Stops the rhythm and discards the loop. The two periods give the sequencer passes to
        // carry this out, which is why the rig goes last.
        RhyLp_Post(2);
        RhyLp_Post(15);
        rig->Run(2);
        Looper_SetRampWait(1);
        rig.reset();
    }
    // The looper's raw state word, which the table tests also set directly.
    uint32_t Word() const { return g_LooperState.load(); }
    std::unique_ptr<SeqRig> rig;
};

}  // namespace

TEST(RhyLpStatus, CodesFollowTheWord)
{
    // Status 0 means empty, 256 stopped, 257 recording, 258 playing and 259 overdubbing. The
    // pre-count (0x001) and an armed record (0x104) already report 257, while a loop that is
    // finishing (0x046) or fading (0x086) still reports 258.
    struct Case {
        uint32_t word;
        uint32_t status;
    } cases[] = {
        {0x000, 0},   {0x007, 259}, {0x01F, 259}, {0x005, 257}, {0x01D, 257}, {0x001, 257}, {0x104, 257},
        {0x006, 258}, {0x01E, 258}, {0x046, 258}, {0x086, 258}, {0x044, 258}, {0x004, 256}, {0x01C, 256},
        {0x002, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RhyLp_StatusOf(c.word), c.status) << std::hex << c.word;
}

TEST_F(Seq, PostingOperationsTestTheWordFirst)
{
    // Each request reads the state word when it is called and posts nothing if it does not apply.
    // A stop shows the choice best: on a running loop the setting 0, 1 or 2 gives command 9, 10 or
    // 11, but on a loop already finishing or fading it gives 9 whatever the setting, so a second
    // press ends it at once. Undo and redo tell their cases apart by bit 0x10: set in 0x01E,
    // cleared in the undone 0x00E.
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t looperTime, looperStop;
        void (*op)(void);
        std::vector<uint32_t> posts;
    } cases[] = {
        {"rec empty", 0x000, 0, 0, RhyLp_ReqRec, {3}},
        {"rec with a loop", 0x006, 0, 0, RhyLp_ReqRec, {}},
        {"rec stopped", 0x004, 0, 0, RhyLp_ReqRec, {}},
        {"rhythm", 0x000, 0, 0, RhyLp_ReqRhythm, {1}},
        {"rhythm recording", 0x005, 0, 0, RhyLp_ReqRhythm, {15}},
        {"rhythm armed", 0x104, 0, 0, RhyLp_ReqRhythm, {15}},
        {"rhythm stop", 0x006, 0, 0, RhyLp_ReqRhythmStop, {2}},
        {"rhythm stop recording", 0x01D, 0, 0, RhyLp_ReqRhythmStop, {2, 15}},
        {"play", 0x004, 0, 0, RhyLp_ReqPlay, {8}},
        {"overdub playing", 0x016, 0, 0, RhyLp_ReqOverdub, {6}},
        {"overdub finishing", 0x046, 0, 0, RhyLp_ReqOverdub, {}},
        {"overdub stopped", 0x004, 0, 0, RhyLp_ReqOverdub, {}},
        {"stop recording", 0x005, 0, 0, RhyLp_ReqStop, {15}},
        {"stop armed", 0x104, 0, 0, RhyLp_ReqStop, {15}},
        {"stop finishing", 0x046, 0, 1, RhyLp_ReqStop, {9}},
        {"stop fading", 0x086, 0, 2, RhyLp_ReqStop, {9}},
        {"stop instant", 0x006, 0, 0, RhyLp_ReqStop, {9}},
        {"stop finish", 0x006, 0, 1, RhyLp_ReqStop, {10}},
        {"stop fade", 0x007, 0, 2, RhyLp_ReqStop, {11}},
        {"stop stopped", 0x004, 0, 0, RhyLp_ReqStop, {}},
        {"stop if busy recording", 0x005, 0, 0, RhyLp_ReqStopIfBusy, {15}},
        {"stop if busy playing", 0x006, 0, 2, RhyLp_ReqStopIfBusy, {9}},
        {"stop if busy overdub", 0x007, 0, 0, RhyLp_ReqStopIfBusy, {9}},
        {"stop if busy stopped", 0x004, 0, 0, RhyLp_ReqStopIfBusy, {}},
        {"stop if busy empty", 0x000, 0, 0, RhyLp_ReqStopIfBusy, {}},
        {"undo", 0x01E, 0, 0, RhyLp_ReqUndo, {12}},
        {"undo undone", 0x00E, 0, 0, RhyLp_ReqUndo, {}},
        {"undo fading", 0x09E, 0, 0, RhyLp_ReqUndo, {}},
        {"redo", 0x00E, 0, 0, RhyLp_ReqRedo, {13}},
        {"redo not undone", 0x01E, 0, 0, RhyLp_ReqRedo, {}},
        {"redo finishing", 0x04E, 0, 0, RhyLp_ReqRedo, {}},
        {"clear", 0x000, 0, 0, RhyLp_ReqClear, {14}},
        {"close manual", 0x005, 0, 0, RhyLp_ReqCloseLoop, {5}},
        {"close preset", 0x005, 4, 0, RhyLp_ReqCloseLoop, {}},
        {"end overdub", 0x007, 0, 0, RhyLp_ReqEndOverdub, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Global_SetLooperTime(c.looperTime);
        Global_SetLooperStop(c.looperStop);
        // The word is forced without running the looper, so only the request's own test is
        // exercised.
        g_LooperState.store(c.word);
        c.op();
        // Reading the posts also empties the queue for the next case.
        EXPECT_EQ(Posted(), c.posts);
    }
    // The teardown runs real passes, which should find an empty looper and not the last forced
    // word.
    g_LooperState.store(0);
}

TEST_F(Seq, SettingsRepostTheLayout)
{
    // A change of length or position discards the loop first: 15 while recording, 14 when a loop
    // exists, nothing when empty. The layout command follows, 17 for the length and 16 for the
    // position, and the order matters.
    struct Case {
        uint32_t word;
        void (*op)(uint32_t);
        std::vector<uint32_t> posts;
    } cases[] = {
        {0x005, RhyLpSetting_SetLooperTime, {15, 17}}, {0x006, RhyLpSetting_SetLooperTime, {14, 17}},
        {0x000, RhyLpSetting_SetLooperTime, {17}},     {0x01D, RhyLpSetting_SetLooperPosition, {15, 16}},
        {0x004, RhyLpSetting_SetLooperPosition, {14, 16}}, {0x000, RhyLpSetting_SetLooperPosition, {16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        g_LooperState.store(c.word);
        c.op(0);
        EXPECT_EQ(Posted(), c.posts);
    }
    // The rhythm and looper's pre-count: with the rhythm playing, record counts in.
    g_LooperState.store(0);
    Global_SetLooperPosition(1);
    RhyLp_Post(1);
    // One pass starts the rhythm; the requests below choose between 4 and 3 when they are called,
    // so it must be playing by then.
    rig->Run(1);
    Global_SetRhythmPreCountOnf(1);
    RhyLp_ReqRec();
    EXPECT_EQ(Posted(), std::vector<uint32_t>{4});
    Global_SetRhythmPreCountOnf(0);
    RhyLp_ReqRec();
    EXPECT_EQ(Posted(), std::vector<uint32_t>{3});
}

TEST_F(Seq, ModeNoticeOnlyWhileTheLooperIsActive)
{
    // An empty looper sends nothing. A stopped loop sends value 1 but neither 0 (word 0x004) nor 3
    // (word 0x01C); while recording, playing or overdubbing the listed values are sent.
    struct Case {
        uint32_t word;
        uint32_t value;
        bool sent;
    } cases[] = {
        {0x000, 1, false}, {0x006, 1, true}, {0x004, 0, false}, {0x01C, 3, false},
        {0x004, 1, true},  {0x005, 0, true}, {0x007, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        g_LooperState.store(c.word);
        RhyLp_NotifyMode(c.value);
        std::vector<AppEvent> ev = rig->TakeEvents();
        ASSERT_EQ(ev.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(ev[0].id, kEvLooperCommand);
            EXPECT_EQ(ev[0].flag, c.value);
        }
    }
    g_LooperState.store(0);
}

// --- scripts ---------------------------------------------------------------------

namespace {

// One period is 64 frames, so 750 periods are 48,000 frames or 1 s. The act is carried out by the
// pass that ends the first period, hence counts such as 751. In the free loop, 1 + 373 + 1 = 375
// periods after the close request add the last half second: 1125 periods, 72,000 samples, 288,000
// bytes at 4 bytes per sample.
struct Step {
    const char* what;
    std::function<void()> act;
    uint32_t periods;  // run after the act
    uint32_t status;   // then expected (kAny: not checked)
    uint32_t word;
    int32_t loopBytes;  // -1: not checked
};

struct Script {
    // The test also compares this name to choose extra checks, so a renamed script silently loses
    // them.
    const char* name;
    uint32_t tempo;
    uint32_t looperTime;
    uint32_t looperStop;
    uint32_t preCount;
    std::vector<Step> steps;
};

// For steps that only let time pass.
void Nothing() {}

// Free record closed at 1 s, closing itself at 1.5 s: 72,000 samples.
const std::vector<Step> kFreeLoop = {
    {"record", RhyLp_ReqRec, 751, 257, 0x005, -1},
    {"close at 1 s", RhyLp_ReqCloseLoop, 1, 257, 0x005, 288000},
    {"1.5 s not yet", Nothing, 373, 257, 0x005, 288000},
    {"closed", Nothing, 1, 258, 0x006, 288000},
};

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Steps often stop one period short and then take that last one, which pins an event to a single
// period. At 120 BPM a beat is 24,000 frames or 375 periods: four beats make 384,000 bytes, and
// 250 periods put the record request on tick 8 of 12, with the beat 124 + 1 periods later. The
// fade takes 1 + 11248 + 1 = 11,250 periods, 15 s; finishing takes 1 + 1123 + 1 = 1125, one loop;
// the clear takes 12, or 768 frames.
const Script kScripts[] = {
    {"free loop", 120, 0, 0, 0, kFreeLoop},
    {"quarter notes x4 close themselves", 120, 4, 0, 0,
     {
         {"record", RhyLp_ReqRec, 1, 257, 0x005, 384000},
         {"first pass", Nothing, 1499, 257, 0x005, 384000},
         {"closed", Nothing, 1, 258, 0x006, 384000},
     }},
    {"late in a beat arms", 120, 0, 0, 0,
     {
         {"rhythm", RhyLp_ReqRhythm, 250, 0, 0, -1},
         {"record at tick 8", RhyLp_ReqRec, 124, 257, 0x104, -1},
         {"next beat", Nothing, 1, 257, 0x005, -1},
     }},
    {"tempo 0 counts as 120", 0, 0, 0, 0,
     {
         {"rhythm", RhyLp_ReqRhythm, 250, 0, 0, -1},
         {"record at tick 8", RhyLp_ReqRec, 124, 257, 0x104, -1},
         {"next beat", Nothing, 1, 257, 0x005, -1},
     }},
    {"pre-count", 120, 0, 0, 1,
     {
         {"rhythm", RhyLp_ReqRhythm, 1, 0, 0, -1},
         {"count in", RhyLp_ReqRec, 1, 257, 0x001, -1},
         {"one bar of clicks", Nothing, 1529, 257, 0x001, -1},
         {"downbeat", Nothing, 1, 257, 0x005, -1},
         {"four beats", Nothing, 1562, 257, 0x005, -1},
         {"close", RhyLp_ReqCloseLoop, 1, 258, 0x006, 384000},
         {"stop", RhyLp_ReqStop, 1, 256, 0x004, -1},
         {"play", RhyLp_ReqPlay, 1, 258, 0x006, -1},
         {"overdub", RhyLp_ReqOverdub, 1, 259, 0x007, -1},
     }},
    {"fade out", 120, 0, 2, 0,
     Then(kFreeLoop,
          {
              {"stop by fading", RhyLp_ReqStop, 1, 258, 0x086, -1},
              {"15 s not yet", Nothing, 11248, 258, 0x086, -1},
              {"faded", Nothing, 1, 256, 0x004, -1},
          })},
    {"finish", 120, 0, 1, 0,
     Then(kFreeLoop,
          {
              {"stop at the end", RhyLp_ReqStop, 1, 258, 0x046, -1},
              {"loop end not yet", Nothing, 1123, 258, 0x046, -1},
              {"loop end", Nothing, 1, 256, 0x004, -1},
          })},
    {"clear", 120, 0, 0, 0,
     Then(kFreeLoop,
          {
              {"clear", RhyLp_ReqClear, 11, 258, 0x006, -1},
              {"768 frames", Nothing, 1, 0, 0, -1},
          })},
    {"tap tempo with a preset loop", 120, 4, 0, 0,
     {
         {"record", RhyLp_ReqRec, 1501, 258, 0x006, 384000},
         {"tap", [] { RhyLpSetting_TapTempo(100); }, 12, 0, 0, -1},
     }},
    {"30 BPM, x64", 30, 0, 0, 0,
     {
         {"relength", [] { RhyLpSetting_SetLooperTime(64); }, 1, 0, 0, 32 * 48000 * 4},
     }},
    // Manual length while the rhythm plays: the whole beats that fit 45 s
    // (82 beats of 26,181 samples at 110 BPM).
    {"110 BPM, manual, rhythm playing", 110, 0, 0, 0,
     {
         {"rhythm", RhyLp_ReqRhythm, 2, kAny, kAny, -1},
         {"relength", [] { RhyLpSetting_SetLooperTime(0); }, 1, kAny, kAny, 82 * 26181 * 4},
     }},
};

}  // namespace

TEST_F(Seq, ScriptsRunPeriodByPeriod)
{
    for (const Script& s : kScripts) {
        SCOPED_TRACE(s.name);
        // Ends whatever the previous script left running before the tempo and settings change
        // under it.
        RhyLp_Post(2);
        RhyLp_Post(15);
        rig->Run(2);
        PatchData_SetTempo(s.tempo);
        Global_SetLooperTime(s.looperTime);
        Global_SetLooperStop(s.looperStop);
        Global_SetRhythmPreCountOnf(s.preCount);
        // The settings above are written straight to the globals, which posts nothing, so the
        // layout command is posted by hand to apply them.
        RhyLp_Post(17);
        rig->Run(1);
        rig->TakeEvents();
        for (const Step& st : s.steps) {
            SCOPED_TRACE(st.what);
            st.act();
            rig->Run(st.periods);
            if (st.status != kAny)
                EXPECT_EQ(RhyLp_GetStatus(), st.status);
            if (st.word != kAny)
                EXPECT_EQ(Word(), st.word) << std::hex << Word();
            if (st.loopBytes >= 0)
                EXPECT_EQ(Looper_GetLoopLength(), st.loopBytes);
        }
        // Tapping a new tempo discards a loop of preset length and tells the listener with value
        // 2. The events are still queued because no step takes them.
        if (std::string(s.name) == "tap tempo with a preset loop") {
            bool notice = false;
            for (const AppEvent& e : rig->TakeEvents())
                notice |= e.id == kEvLooperCommand && e.flag == 2;
            EXPECT_TRUE(notice);
            EXPECT_EQ(Looper_IsBusy(), 0u);
        }
        // 192 ticks at 12 a beat are 16 beats. At 30 BPM a beat is 96,000 samples, so the 64 beats
        // asked for (128 s) are cut to 16, the 32 s in the table.
        if (std::string(s.name) == "30 BPM, x64")
            EXPECT_EQ(Rhythm_GetTempoCount(), 192u);
        if (std::string(s.name) == "110 BPM, manual, rhythm playing") {
            // 48,000 x 60 / 110 is 26,181.8, cut to 26,181 samples a beat; 45 s hold 82.5 of them,
            // so 82 whole beats count.
            EXPECT_EQ(Rhythm_GetTempoLength(), 82u * 26181);
            EXPECT_EQ(Rhythm_GetTempoCount(), 82u * 12);
            RhyLp_ReqRhythmStop();
            rig->Run(2);
        }
    }
    PatchData_SetTempo(120);
}

TEST_F(Seq, PreCountPlaysOneBarOfClicks)
{
    Global_SetRhythmPreCountOnf(1);
    RhyLp_ReqRhythm();
    rig->Run(1);
    RhyLp_ReqRec();
    rig->collect = true;
    rig->Run(1530);  // up to the pass before the downbeat
    uint32_t onsets = 0;
    bool quiet = true;
    for (float v : rig->left) {
        // An onset is a sounding sample after a silent one. The rig's voices are 4000 constant
        // samples, much shorter than a beat of 24,000, so each click is one unbroken run with
        // silence after it.
        if (v != 0.0f && quiet)
            ++onsets;
        quiet = v == 0.0f;
    }
    EXPECT_EQ(onsets, 4u);
    RhyLpDebug d;
    RhyLp_GetDebug(&d);
    EXPECT_EQ(d.rhythmMode, 1u);
    EXPECT_EQ(d.phase, 2u);
    // This single pass is the downbeat: the rhythm mode goes from 1 to 2 and the phase from 2 to
    // 4.
    rig->Run(1);
    RhyLp_GetDebug(&d);
    EXPECT_EQ(d.rhythmMode, 2u);
    EXPECT_EQ(d.phase, 4u);
}

TEST_F(Seq, ReportsStatusUndoAndProgressOnChange)
{
    RhyLp_ReqRec();
    rig->Run(1);
    std::vector<AppEvent> ev = rig->TakeEvents();
    // One event only: the status is reported when it changes, not on every pass.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].id, kEvLooperStatus);
    EXPECT_EQ(ev[0].flag, 257u);
    // Progress: at most every 40 passes, only on change.
    rig->Run(400);
    ev = rig->TakeEvents();
    ASSERT_FALSE(ev.empty());
    uint32_t last = 0xFFFFFFFFu;
    for (const AppEvent& e : ev) {
        EXPECT_EQ(e.id, kEvLooperProgress);
        EXPECT_NE(e.flag, last);  // only on change
        last = e.flag;
    }
    // 400 passes leave room for 10 reports, plus one because the 40-pass interval need not start
    // with this run.
    EXPECT_LE(ev.size(), 400u / 40u + 1);
    EXPECT_GT(last, 0u);
    EXPECT_EQ(last, Looper_GetProgress());
}

// --- what the loop sounds like -------------------------------------------------------

namespace {

// The phase comes from the frame number alone, so the same frame gives the same sample in every
// call.
float Sine(uint32_t frame, double hz, double amp)
{
    return float(amp * std::sin(2.0 * M_PI * hz * frame / 48000.0));
}

// Feeds periods with input in(frame) and keeps both.
struct Feed {
    SeqRig* rig;
    std::vector<float> in, out;
    // Frames are counted from the creation of the Feed, not of the rig. Input and left output grow
    // together, so one index names the same frame in both.
    void Run(uint32_t periods, const std::function<float(uint32_t)>& f)
    {
        for (uint32_t p = 0; p < periods; ++p) {
            float l[64], r[64], ol[64];
            for (uint32_t n = 0; n < 64; ++n) {
                l[n] = f(uint32_t(in.size()) + n);
                r[n] = l[n];
            }
            rig->Period(l, r, ol, nullptr);
            in.insert(in.end(), l, l + 64);
            out.insert(out.end(), ol, ol + 64);
        }
    }
};

// Compares n samples from two starting points. Nothing is bounds-checked, so the caller must have
// run enough periods.
float MaxDiff(const std::vector<float>& a, uint32_t at, const std::vector<float>& b, uint32_t bt, uint32_t n)
{
    float m = 0;
    for (uint32_t i = 0; i < n; ++i)
        m = std::max(m, std::fabs(a[at + i] - b[bt + i]));
    return m;
}

}  // namespace

TEST_F(Seq, LoopPlaysBackTheRecordedInputPreAndPost)
{
    for (uint32_t position : {1u, 0u}) {
        SCOPED_TRACE(position);
        RhyLpSetting_SetLooperPosition(position);
        // The position is applied by a posted command, which needs a pass before recording starts.
        rig->Run(1);
        Feed f{rig.get()};
        auto tone = [](uint32_t t) { return Sine(t, 440.0, 0.4); };
        RhyLp_ReqRec();
        f.Run(1, tone);  // the command's pass: recording from the next frame
        // The record command takes up the first period, so the loop's sample 0 is input frame 64.
        const uint32_t f0 = 64;
        f.Run(750, tone);
        RhyLp_ReqCloseLoop();  // at 1 s: the loop closes itself at 1.5 s
        f.Run(375, tone);
        ASSERT_EQ(RhyLp_GetStatus(), 258u);
        const uint32_t len = uint32_t(Looper_GetLoopLength() / 4);
        ASSERT_EQ(len, 72000u);
        // Two loop passes and 20 spare periods. With silent input, all that sounds is the loop
        // itself.
        f.Run(2 * 1125 + 20, [](uint32_t) { return 0.0f; });
        // A whole later pass sounds as the input of the first pass.
        EXPECT_LT(MaxDiff(f.out, f0 + len + 2000, f.in, f0 + 2000, 60000), 0.01f);
        // The third pass is checked from closer to the loop's start, 700 samples in, where the
        // second was checked from 2000.
        EXPECT_LT(MaxDiff(f.out, f0 + 2 * len + 700, f.in, f0 + 700, 60000), 0.01f);
        // Discards the loop, so the next position starts from an empty looper.
        RhyLp_Post(15);
        rig->Run(2);
    }
}

TEST_F(Seq, OverdubUndoRedoAndANewOverdubAfterUndo)
{
    Feed f{rig.get()};
    auto base = [](uint32_t t) { return Sine(t, 440.0, 0.3); };
    auto silence = [](uint32_t) { return 0.0f; };
    RhyLp_ReqRec();
    f.Run(751, base);
    RhyLp_ReqCloseLoop();
    f.Run(375, base);  // a 1.5 s loop of the base tone
    ASSERT_EQ(RhyLp_GetStatus(), 258u);
    const uint32_t len = 72000, f0 = 64;
    // Overdub a second tone for 1.25 s: it reaches the loop a second after the press.
    RhyLp_ReqOverdub();
    f.Run(1, silence);
    ASSERT_EQ(RhyLp_GetStatus(), 259u);
    // The first overdubbed frame, one period after the request.
    const uint32_t od0 = uint32_t(f.in.size());
    // 60,160 frames, less than the 72,000 of the loop, so the overdub does not run over its own
    // start.
    const uint32_t T = 940 * 64;
    f.Run(940, [](uint32_t t) { return Sine(t, 660.0, 0.2); });
    RhyLp_ReqEndOverdub();
    f.Run(1, silence);
    EXPECT_EQ(RhyLp_GetStatus(), 258u);
    // Two more passes let the delayed layer reach the loop completely before the last pass is
    // compared.
    f.Run(2 * 1125, silence);
    EXPECT_EQ(Looper_IsUndone(), 0u);
    // What frame F should sound: the base, plus the overdub inside its range
    // (edges of the input ramps and the transfer's fade are not compared).
    auto check = [&](uint32_t from, uint32_t n, bool layer, float tol) {
        float worst = 0;
        uint32_t compared = 0;
        for (uint32_t F = from; F < from + n; ++F) {
            // The place in the loop, counted from the overdub's start. 700 samples are left out on
            // each side of both edges, so 700 to 59,460 is inside, 60,860 to 71,300 is outside,
            // and the rest is skipped.
            const uint32_t d = (F - od0) % len;
            const bool inside = d >= 700 && d + 700 <= T;
            const bool outside = d >= T + 700 && d + 700 <= len;
            if (!inside && !outside)
                continue;
            // The base is looked up in the first recorded pass, whatever pass F lies in.
            const float want = f.in[f0 + (F - f0) % len] + (inside && layer ? f.in[od0 + d] : 0.0f);
            worst = std::max(worst, std::fabs(f.out[F] - want));
            ++compared;
        }
        // Makes sure the tolerance was tested on real samples and that the skipped edges did not
        // swallow the range.
        EXPECT_GT(compared, n / 2);
        return worst < tol;
    };
    uint32_t now = uint32_t(f.out.size());
    EXPECT_TRUE(check(now - len, len, true, 0.02f)) << "base plus overdub";
    // Undo: the layer is muted within 576 samples.
    RhyLp_ReqUndo();
    f.Run(1, silence);
    EXPECT_EQ(Looper_IsUndone(), 1u);
    now = uint32_t(f.out.size());
    // 1140 periods are 72,960 frames, enough for the 576 of the ramp and a whole loop of 72,000
    // after it.
    f.Run(1140, silence);
    EXPECT_TRUE(check(now + 576, len, false, 0.01f)) << "muted";
    // Redo: heard again.
    RhyLp_ReqRedo();
    f.Run(1, silence);
    EXPECT_EQ(Looper_IsUndone(), 0u);
    now = uint32_t(f.out.size());
    f.Run(1140, silence);
    EXPECT_TRUE(check(now + 576, len, true, 0.02f)) << "redone";
    // Undo, then a new (silent) overdub erases the muted layer for good.
    RhyLp_ReqUndo();
    // 1280 frames, longer than the mute ramp, so the layer is silent before the new overdub
    // starts.
    f.Run(20, silence);
    RhyLp_ReqOverdub();
    f.Run(1, silence);
    EXPECT_EQ(RhyLp_GetStatus(), 259u);
    f.Run(800, silence);
    RhyLp_ReqEndOverdub();
    f.Run(1, silence);
    f.Run(2 * 1125, silence);
    // The new overdub ends the undone state, which is why the redo below finds nothing to bring
    // back.
    EXPECT_EQ(Looper_IsUndone(), 0u);
    RhyLp_ReqRedo();  // nothing to redo: the layer holds the new overdub
    f.Run(1, silence);
    now = uint32_t(f.out.size());
    f.Run(1140, silence);
    // Compared from the first sample, without the 576 allowance, because no ramp should be
    // running.
    EXPECT_TRUE(check(now, len, false, 0.01f)) << "the undone overdub must not come back";
}

TEST_F(Seq, IdleHookLeavesTheAudioBitIdentical)
{
    for (uint32_t position : {1u, 0u}) {
        RhyLpSetting_SetLooperPosition(position);
        rig->Run(2);
        std::mt19937 rng(7);
        // Reaches beyond full scale on purpose, so a limiter or clip in the idle path would show.
        // The fixed seed keeps a failure repeatable.
        std::uniform_real_distribution<float> d(-1.5f, 1.5f);
        for (int p = 0; p < 50; ++p) {
            float l[64], r[64], ol[64], orr[64];
            for (uint32_t n = 0; n < 64; ++n) {
                l[n] = d(rng);
                r[n] = d(rng);
            }
            rig->Period(l, r, ol, orr);
            for (uint32_t n = 0; n < 64; ++n) {
                // Exact equality, not a tolerance: even a gain slightly off 1 or a rounding step
                // would fail.
                ASSERT_EQ(ol[n], l[n]);
                ASSERT_EQ(orr[n], r[n]);
            }
        }
    }
}
