#pragma once
// The engine's work buffers and the fixed signal stages that the audio thread
// runs around the effect chain every 64-frame period. A stereo float buffer
// holds the left samples 0..63, then the right samples.
#include "fxcore/core/base/biquad_coef.h"

#include <cstdint>

constexpr uint32_t kEngineBlock = 64;

extern int32_t g_IoPair1[2][kEngineBlock];  // capture 0 in, output 1 out
extern int32_t g_InPair2[2][kEngineBlock];  // capture 1 (second input pair)
extern int32_t g_Out2Block[kEngineBlock];   // output 2 (left of playback 1)
extern float g_MainBuf[2 * kEngineBlock];
extern float g_PathBBuf[2 * kEngineBlock];
extern float g_BypassBuf[kEngineBlock];
extern float g_DryBuf[kEngineBlock];
extern float g_Out2Float[kEngineBlock];
extern int32_t g_BtRaw[2][kEngineBlock];
extern float g_BtBuf[2 * kEngineBlock];

// Start-up: resets the whole signal path (smoothing, buffers, process table,
// conditioning, gains, output stage, pitch detector, hand-off boxes).
void Engine_Reset(void);

// Reset-time initialisers.
void Engine_ClearBuffers(void);
void DcBlock_ResetStates(void);
void UsbGains_Init(void);
void Engine_OutputInit(void);

// Per-period stages (audio thread).
void AudioProcess_Hook(void);
void Engine_InputFilter(uint32_t path);
void Engine_S32ToFloat(const int32_t* in, float* out);
void Engine_InputDistribute(void);
void Engine_SecondInput(void);
void MasterEq_Process(void);
void Engine_RemoveHeadroom(void);
void BtFeed_Convert(void);
void UsbRec_Process(void);
void UsbPlay_Mix(void);
void BtFeed_Mix(void);
void Engine_MasterGainStage(void);
void Engine_MainOutput(uint32_t which);
void Engine_Output2Gain(void);
void Engine_InvertOutputs(void);
// Clears output 2's float and integer blocks (before the chain each period).
void Engine_ClearOutput2(void);

// Helpers for the loop units and the capture mode.
struct DcBlockState {
    float x1, y1;
};
void DcBlock(float* block, DcBlockState* state);
void Engine_ApplyNominalGain(float* block, uint32_t mode);

// Gain words that other Parts ramp.
float* Engine_GetMasterGainPtr(void);
int32_t* Engine_GetOutputGainPtr(uint32_t which);  // 0 output 1, 1 output 2
float* Engine_GetEqEnableGainPtr(void);
FxBiquadCoef* MasterEq_GetCoefs(void);           // four bands, written by hand-off
float* UsbGains_Get(void);                        // words 0..4

// The Bluetooth audio level from a volume index.
void Engine_SetLevelDb(uint32_t index);
void Engine_SetLevelDefault(void);
uint32_t Engine_GetLevelIndex(void);
float Engine_GetLevel(void);
