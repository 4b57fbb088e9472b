#pragma once
// Test seams of capture mode.
#include <cstdint>

// Replaces the conditioned return block (64 floats) of every capture period;
// null restores the input. Called on the audio thread after the DC blocker.
typedef void (*CaptureReturnHook)(float* block);
void Capture_SetReturnHook(CaptureReturnHook hook);

// Replaces the free-space query of the capture folder: 0 with the bytes
// available, -1 when it cannot be read. Null restores statvfs.
typedef int (*CaptureFreeSpaceFn)(const char* dir, uint64_t* available);
void Capture_SetFreeSpaceQuery(CaptureFreeSpaceFn fn);

// The playback state word (0 idle, 1 looping, 2 recording).
uint32_t Capture_GetState(void);
void Capture_ForceState(uint32_t state);  // a control-side store, as a stop makes it
uint32_t Capture_GetRecordPosition(void);
uint32_t Capture_GetPlayPosition(void);
uint32_t Capture_GetMode(void);
uint32_t Capture_GetRecordedCount(void);
uint32_t Capture_GetDoneFlag(void);
uint32_t Capture_GetPeriodCount(void);
float Capture_GetStoredPeak(void);
float Capture_TakePeak(void);  // as the notifier takes it
float Capture_GetLevelGainNow(void);
int16_t* Capture_GetRecordArea(void);
// Ends the notifier of a test without leaving the mode.
void Capture_StopNotifier(void);
