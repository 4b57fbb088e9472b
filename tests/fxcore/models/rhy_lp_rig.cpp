/*
 * Gives the rhythm and looper tests a fixed starting state and an exact clock. Construction writes
 * the voice files, sets the globals, resets the sequencer and makes SeqRig_Frames its clock. Each
 * period then runs the audio stages over g_MainBuf, advances the frame count and ends with the
 * sequencer pass, so a posted command acts on the audio from the next period on. The clock is a
 * plain function, so the count is mirrored in a file-wide variable and two rigs must not run at
 * once.
 */
#include "rhy_lp_rig.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {
uint32_t s_Frames = 0;
}  // namespace

uint32_t SeqRig_Frames(void)
{
    return s_Frames;
}

void WriteVoice(const TestBoard& board, const std::string& name, const std::vector<int16_t>& samples)
{
    std::filesystem::create_directories(board.path("/usr/local/R382/voice"));
    std::ofstream f(board.path("/usr/local/R382/voice/" + name), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

std::vector<int16_t> ConstVoice(uint32_t n, int16_t v)
{
    return std::vector<int16_t>(n, v);
}

SeqRig::SeqRig() : board_(std::make_unique<TestBoard>("", false))
{
    for (uint32_t id = 1; id <= kRhythmVoiceIdMax; ++id)
        WriteVoice(*board_, Rhythm_VoiceFileName(id), ConstVoice(4000, 8000));
    // The queue is initialised once per process; later rigs only flush what earlier tests left.
    static bool queue = false;
    if (!queue) {
        EventQueue_Init();
        queue = true;
    }
    EventQueue_Flush();
    Smooth_Enable();
    Global_SetRhythmPattern(0);
    Global_SetRhythmLevel(100);
    Global_SetRhythmPreCountOnf(0);
    Global_SetLooperTime(0);
    Global_SetLooperStop(0);
    Global_SetLooperLevel(100);
    Global_SetLooperPosition(1);
    PatchData_SetTempo(120);
    RhyLp_ResetForTest();
    s_Frames = 0;
    RhyLp_SetFrameClock(SeqRig_Frames);
    RhyLp_SeqPass();  // the clock's first reading
    // Discards the events of the first pass, so a test starts with none.
    TakeEvents();
}

SeqRig::~SeqRig()
{
    RhyLp_SetFrameClock(nullptr);
    Rhythm_MixerOff();
}

void SeqRig::Period(const float* inL, const float* inR, float* outL, float* outR)
{
    // The buffer is planar: a full block of left samples, then one of right. A null input means
    // silence.
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        g_MainBuf[n] = inL ? inL[n] : 0.0f;
        g_MainBuf[kEngineBlock + n] = inR ? inR[n] : 0.0f;
    }
    Smooth_FloatProcess();
    Smooth_IntProcess();
    RhyLp_RunHook(0);
    RhyLp_RunHook(1);
    Rhythm_MixBlock();
    if (outL)
        std::memcpy(outL, g_MainBuf, sizeof(float) * kEngineBlock);
    if (outR)
        std::memcpy(outR, g_MainBuf + kEngineBlock, sizeof(float) * kEngineBlock);
    if (collect) {
        left.insert(left.end(), g_MainBuf, g_MainBuf + kEngineBlock);
        right.insert(right.end(), g_MainBuf + kEngineBlock, g_MainBuf + 2 * kEngineBlock);
    }
    frames_ += kEngineBlock;
    s_Frames = frames_;
    RhyLp_SeqPass();
}

void SeqRig::Run(uint32_t periods)
{
    for (uint32_t i = 0; i < periods; ++i)
        Period();
}

std::vector<AppEvent> SeqRig::TakeEvents()
{
    std::vector<AppEvent> out;
    AppEvent e;
    // Drains the whole queue; events of another source or category are dropped, not kept for
    // later.
    while (EventQueue_Poll(&e) == 0)
        if (e.source == 1 && e.category == 6)
            out.push_back(e);
    return out;
}
