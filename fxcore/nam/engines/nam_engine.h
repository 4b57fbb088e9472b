#pragma once
// The NAM engine: three instances (0..2, the model-instance pool's numbers) of
// the 23-layer three-channel A2 network, silent until a Knam file's weights
// are loaded. Every failure prints one "[NamEngine] " line; nothing throws.

// 0 when all three instances were built, -1 otherwise.
int NamEngine_Build(void);
// Replaces an instance's weights with a Knam file's "CORE" section; 0 or -1.
// A failed load keeps the weights the instance had.
int NamEngine_LoadWeights(int instance, const char* path);
// Loads the requested file of the unit's pool instance unless it is loaded already; 0 or -1.
int NamEngine_ApplyUnit(int unit);
// The stored output level; 1.0 when not positive or out of range.
float NamEngine_GetLevel(int instance);
void NamEngine_Prewarm(int instance);
// Audio thread: frames mono samples through the instance, with flush-to-zero.
// Out of range, not built or frames <= 0: output is not touched.
void NamEngine_Process(int instance, const float* input, float* output, int frames);
void NamEngine_SetLevel(int instance, float level);
// Empty or null clears the request; longer than 255 characters is cut.
void NamEngine_SetRequestedPath(int instance, const char* path);
// Makes the next apply of every instance reload its file.
void NamEngine_ForgetLoaded(void);

// Engine modes and kernel paths: not part of this build; fixed answers (the
// load measurement and the benchmark are in nam_prof.h and nam_bench.h).
int NamEngine_ModeCount(void);         // 0
int NamEngine_SetMode(int mode);       // -1
int NamEngine_GetMode(void);           // -1
const char* NamEngine_ModeName(void);  // "unsupported"
int NamEngine_SetA2Path(int bits);     // -1: the kernel path cannot be switched
int NamEngine_GetA2Path(void);         // 0
