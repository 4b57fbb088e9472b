// Engine buffers, the reset and the engine's own per-period signal stages.
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/audio_hooks.h"

#include "fxcore/core/audio/feeds/dc_block.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_standin.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/feeds/first_order.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/input_blend.h"
#include "fxcore/core/audio/engine/master_eq.h"
#include "fxcore/core/audio/dsp/pitch_detect.h"
#include "fxcore/core/audio/engine/system_tuner_flag.h"
#include "fxcore/core/audio/feeds/usb_gains.h"
#include "fxcore/core/base/q31.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/audio/engine/smooth.h"

#include <atomic>
#include <bit>
#include <cstring>

// Holds the engine's block buffers and the signal stages around the effect units. The input side
// lifts the level and spreads one mono input over the main, bypass and dry buffers; the output
// side takes the lift back, applies the master gain, filters, clamps and converts to integers.
// Buffers of twice kEngineBlock hold one channel after the other. Master and output gains are
// shared words handed out by pointer and read anew for each sample, so they can move within a
// block. Engine_Reset puts buffers, gains and filter states back to their start values.
alignas(16) int32_t g_IoPair1[2][kEngineBlock];
alignas(16) int32_t g_InPair2[2][kEngineBlock];
alignas(16) int32_t g_Out2Block[kEngineBlock];
alignas(16) float g_MainBuf[2 * kEngineBlock];
alignas(16) float g_PathBBuf[2 * kEngineBlock];
alignas(16) float g_BypassBuf[kEngineBlock];
alignas(16) float g_DryBuf[kEngineBlock];
alignas(16) float g_Out2Float[kEngineBlock];
alignas(16) int32_t g_BtRaw[2][kEngineBlock];
alignas(16) float g_BtBuf[2 * kEngineBlock];

namespace {

constexpr float F(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// The two factors are reciprocals (1.6788 * 0.59566 = 1), so lifting and lowering leave the level
// unchanged.
const float kHeadroomUp = F(0x3FD6E2EB);    // 1.6788, +4.5 dB
const float kHeadroomDown = F(0x3F187D68);  // 0.59566355, -4.5 dB
// This is 1.6788 / 2^31: one multiplication scales a 32-bit sample to the range -1 to 1 and adds
// the same lift that the main input gets.
const float kSecondInScale = 7.8175216e-10f;

const FirstOrder kOutSection[3] = {
    {F(0x4001673E), F(0xBF97F082), F(0x3E291026)},
    {F(0x3F8EC748), F(0x3DAAEADF), F(0xBE4BAFAF)},
    kFirstOrderDc,
};

// Output stage.
FirstOrderState s_Out1State[2][3];
FirstOrderState s_Out2State[3];
int32_t s_OutGain[2];  // output 1, output 2; full scale 0x7FFFFFFF
float s_MasterGain = 1.0f;
float s_EqEnable = 0.0f;

// Bluetooth level.
std::atomic<uint32_t> s_BtLevelIndex{51};
std::atomic<float> s_BtLevel{1.0f};

// Second input.
struct SecondInput {
    uint32_t started;
    float gain;
    uint32_t pitchSource;
    int32_t pair[2][kEngineBlock];
    float converted[kEngineBlock];
} s_Second;

}  // namespace

// --- reset -----------------------------------------------------------------------

void Engine_ClearBuffers(void)
{
    std::memset(g_IoPair1, 0, sizeof g_IoPair1);
    std::memset(g_InPair2, 0, sizeof g_InPair2);
    std::memset(g_Out2Block, 0, sizeof g_Out2Block);
    std::memset(g_MainBuf, 0, sizeof g_MainBuf);
    std::memset(g_PathBBuf, 0, sizeof g_PathBBuf);
    std::memset(g_BypassBuf, 0, sizeof g_BypassBuf);
    std::memset(g_DryBuf, 0, sizeof g_DryBuf);
    std::memset(g_Out2Float, 0, sizeof g_Out2Float);
    std::memset(g_BtRaw, 0, sizeof g_BtRaw);
    std::memset(g_BtBuf, 0, sizeof g_BtBuf);
}

void Engine_OutputInit(void)
{
    std::memset(s_Out1State, 0, sizeof s_Out1State);
    std::memset(s_Out2State, 0, sizeof s_Out2State);
    // With both gains at 0 the outputs stay silent after a reset until they are raised through
    // Engine_GetOutputGainPtr.
    SharedWord_Store(&s_OutGain[0], 0);
    SharedWord_Store(&s_OutGain[1], 0);
    SharedWord_Store(&s_EqEnable, 0.0f);
    MasterEq_Reset();
}

void Engine_Reset(void)
{
    // Smoothing is stopped and its slots cleared before the gains are set below, so an unfinished
    // ramp does not carry on over the fresh values.
    Smooth_Disable();
    Engine_ClearBuffers();
    Smooth_ClearFloatSlots();
    Smooth_ClearIntSlots();
    Smooth_ResetFloat();
    Smooth_ResetInt();
    Engine_ResetProcessTable();
    FxUnitCtx_Init();
    FxHostApi_SetBuffer(g_MainBuf);
    InputBlend_Init();
    DcBlock_ResetStates();
    EngineGains_Reset();
    SharedWord_Store(&s_MasterGain, 1.0f);
    UsbGains_Init();
    Engine_OutputInit();
    PitchDetect_Init(Engine_MachineType());
    // All zero is the proper start state: not started, faded out, and the main input as pitch
    // source.
    std::memset(&s_Second, 0, sizeof s_Second);
    Handoff_Reset32();
    Handoff_Reset64();
}

// --- input side ------------------------------------------------------------------------

void Engine_InputFilter(uint32_t path)
{
    // Path 2 is left out here, since Engine_SecondInput runs it on its own copy; other values do
    // nothing.
    if (path == 0)
        InputBlend_Process(0, g_IoPair1[0], g_IoPair1[1]);
    else if (path == 1)
        InputBlend_Process(1, g_InPair2[0], g_InPair2[1]);
}

void Engine_S32ToFloat(const int32_t* in, float* out)
{
    for (uint32_t i = 0; i < kEngineBlock; ++i)
        out[i] = static_cast<float>(in[i]) * kEngineS32Scale;
}

void Engine_InputDistribute(void)
{
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        // Expects the converted mono input in the first half of g_MainBuf, which is read before it
        // is overwritten.
        const float x = g_MainBuf[n] * kHeadroomUp;
        g_MainBuf[n] = x;
        g_MainBuf[kEngineBlock + n] = x;
        g_BypassBuf[n] = x;
        g_DryBuf[n] = x;
    }
}

void Engine_SecondInput(void)
{
    SecondInput& s = s_Second;
    const uint32_t m2 = Engine_PatchUnitMask(2);
    const uint32_t m0 = Engine_PatchUnitMask(0);
    // Active when the second mask has units and shares none with the first: 0100 against 0011 is
    // active, 0110 against 0011 is not.
    const bool active = m2 != 0 && (m2 & m0) == 0;
    float target = active && System_IsTunerOn() ? 1.0f : 0.0f;
    if (!active) {
        // When no longer active, the stage keeps running with target 0 until the fade has reached
        // 0. Only then does it give up the pitch source and clear started, so that the next start
        // resets the filter path.
        if (s.gain <= 0.0f) {
            if (s.pitchSource) {
                s.pitchSource = 0;
                PitchDetect_Reset();
            }
            s.started = 0;
            return;
        }
        target = 0.0f;
    }
    if (!s.started) {
        InputBlend_ResetPath(2);
        s.started = 1;
    }
    std::memcpy(s.pair, g_InPair2, sizeof s.pair);
    InputBlend_Process(2, s.pair[0], s.pair[1]);
    for (uint32_t n = 0; n < kEngineBlock; ++n)
        s.converted[n] = static_cast<float>(s.pair[0][n]) * kSecondInScale;

    // 1/480 per sample, so a full fade takes 480 samples; the clamps below stop it exactly on the
    // target.
    constexpr float kFadeStep = 0.0020833334f;
    float gain = s.gain;
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        if (gain < target) {
            gain += kFadeStep;
            if (gain > target)
                gain = target;
        } else if (gain > target) {
            gain -= kFadeStep;
            if (gain < target)
                gain = target;
        }
        // Added to what the buffer holds, so this stage must come after Engine_InputDistribute,
        // which overwrites g_BypassBuf and g_DryBuf.
        g_BypassBuf[n] += gain * s.converted[n];
    }
    s.gain = gain;

    uint32_t source = 0;
    // The input with the larger hold value feeds the pitch detector, and the main input wins a
    // tie. A change resets the detector, so that no period is measured across two different
    // signals.
    if (active && InputBlend_GetHold(2) > InputBlend_GetHold(0))
        source = 1;
    if (source != s.pitchSource) {
        s.pitchSource = source;
        PitchDetect_Reset();
    }
    // The copy is taken without the fade gain, so the detector gets the full level from the first
    // block.
    if (source)
        std::memcpy(g_DryBuf, s.converted, sizeof g_DryBuf);
}

// --- output side -----------------------------------------------------------------------

void Engine_RemoveHeadroom(void)
{
    for (uint32_t i = 0; i < 2 * kEngineBlock; ++i)
        g_MainBuf[i] *= kHeadroomDown;
}

void Engine_MasterGainStage(void)
{
    // Runs ahead of the gain loop, so whatever the hook adds to g_MainBuf is scaled by the master
    // gain too.
    AudioHooks_RhythmMix();
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_FloatTick(n);
        // Read after the tick for this sample, so a ramp moves in sample steps, and both channels
        // get the same value.
        const float g = SharedWord_Load(&s_MasterGain);
        g_MainBuf[n] *= g;
        g_MainBuf[kEngineBlock + n] *= g;
    }
}

namespace {

void OutputSections(float* buf, FirstOrderState* st, int32_t* out)
{
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        float y = buf[n];
        for (uint32_t k = 0; k < 3; ++k)
            y = FirstOrder_Run(kOutSection[k], st[k], y);
        // Clamped after the filters, since they can exceed 1 even for input within range. The
        // filter states keep the unclamped values, while buf and out both get the clamped one.
        if (y > 1.0f)
            y = 1.0f;
        else if (y < -1.0f)
            y = -1.0f;
        buf[n] = y;
        out[n] = Q31_FromFloat(y);
    }
}

}  // namespace

void Engine_MainOutput(uint32_t which)
{
    // Output 2 is only filtered and converted here; its gains follow in Engine_Output2Gain. Other
    // values of which select output 1 with both channels and its gain.
    if (which == 1) {
        OutputSections(g_Out2Float, s_Out2State, g_Out2Block);
        return;
    }
    OutputSections(g_MainBuf, s_Out1State[0], g_IoPair1[0]);
    OutputSections(g_MainBuf + kEngineBlock, s_Out1State[1], g_IoPair1[1]);
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_IntTick(n);
        const int32_t g = SharedWord_Load(&s_OutGain[0]);
        g_IoPair1[0][n] = Q31_Mul(g_IoPair1[0][n], g);
        g_IoPair1[1][n] = Q31_Mul(g_IoPair1[1][n], g);
    }
}

void Engine_Output2Gain(void)
{
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        Smooth_IntTick(n);
        // Output 2 is scaled by its own gain and then by that of output 1: half and half give a
        // quarter, and output 1 at 0 silences both.
        const int32_t t = Q31_Mul(g_Out2Block[n], SharedWord_Load(&s_OutGain[1]));
        g_Out2Block[n] = Q31_Mul(t, SharedWord_Load(&s_OutGain[0]));
    }
}

void Engine_InvertOutputs(void)
{
    for (uint32_t n = 0; n < kEngineBlock; ++n) {
        g_IoPair1[0][n] = Q31_Neg(g_IoPair1[0][n]);
        g_IoPair1[1][n] = Q31_Neg(g_IoPair1[1][n]);
        g_Out2Block[n] = Q31_Neg(g_Out2Block[n]);
    }
}

void Engine_ClearOutput2(void)
{
    std::memset(g_Out2Float, 0, sizeof g_Out2Float);
    std::memset(g_Out2Block, 0, sizeof g_Out2Block);
}

// --- helpers ---------------------------------------------------------------------------------

void Engine_ApplyNominalGain(float* block, uint32_t mode)
{
    const float g = mode == 0 ? kHeadroomUp : (mode == 1 ? kHeadroomDown : 1.0f);
    for (uint32_t n = 0; n < kEngineBlock; ++n)
        block[n] *= g;
}

float* Engine_GetMasterGainPtr(void)
{
    return &s_MasterGain;
}

int32_t* Engine_GetOutputGainPtr(uint32_t which)
{
    // Callers must expect null for an index above 1.
    return which < 2 ? &s_OutGain[which] : nullptr;
}

float* Engine_GetEqEnableGainPtr(void)
{
    return &s_EqEnable;
}

// --- Bluetooth level ---------------------------------------------------------------------------

void Engine_SetLevelDb(uint32_t index)
{
    // The index wraps before it is limited: 200 becomes 100, but 300 becomes 44.
    index %= 256;
    if (index > 100)
        index = 100;
    // The step is 40/99 dB, so 100 gives 0 dB, the default 51 about -19.8 dB and 1 gives -40 dB.
    // Index 0 is a true mute outside that scale.
    const float gain = index == 0 ? 0.0f : DbToGain(-static_cast<float>(100 - index) * 0.4040404f);
    s_BtLevel.store(gain);
    s_BtLevelIndex.store(index);
    // The gain that BtFeed_Mix reads is handed to the smoother, while Engine_GetLevel returns the
    // new target at once.
    Smooth_FloatTime(&UsbGains_Get()[4], gain, 768.0f, 0);
}

void Engine_SetLevelDefault(void)
{
    Engine_SetLevelDb(51);
}

uint32_t Engine_GetLevelIndex(void)
{
    return s_BtLevelIndex.load();
}

float Engine_GetLevel(void)
{
    return s_BtLevel.load();
}
