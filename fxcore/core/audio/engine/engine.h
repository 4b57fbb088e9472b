#pragma once
// The engine's work buffers and its own fixed signal stages that the audio
// thread runs around the effect chain every 64-frame period (the master EQ,
// the USB and Bluetooth feeds have their own files). A stereo float buffer
// holds the left samples 0..63, then the right samples.
#include <cstdint>

constexpr uint32_t kEngineBlock = 64;
constexpr float kEngineS32Scale = 4.656613e-10f;  // 2^-31, int32 samples to float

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
void Engine_OutputInit(void);

// Per-period stages (audio thread).
void Engine_InputFilter(uint32_t path);
void Engine_S32ToFloat(const int32_t* in, float* out);
void Engine_InputDistribute(void);
void Engine_SecondInput(void);
void Engine_RemoveHeadroom(void);
void Engine_MasterGainStage(void);
void Engine_MainOutput(uint32_t which);
void Engine_Output2Gain(void);
void Engine_InvertOutputs(void);
// Clears output 2's float and integer blocks (before the chain each period).
void Engine_ClearOutput2(void);

// Helper for the loop units and the capture mode (DcBlock: dc_block.h).
void Engine_ApplyNominalGain(float* block, uint32_t mode);

// Gain words that the master section and the fades ramp.
float* Engine_GetMasterGainPtr(void);
int32_t* Engine_GetOutputGainPtr(uint32_t which);  // 0 output 1, 1 output 2
float* Engine_GetEqEnableGainPtr(void);           // read by the master EQ stage

// The Bluetooth audio level from a volume index.
void Engine_SetLevelDb(uint32_t index);
void Engine_SetLevelDefault(void);
uint32_t Engine_GetLevelIndex(void);
float Engine_GetLevel(void);
