#pragma once
// The DAZ amp engine: four instances of the 11-layer three-channel amp A2
// network (0..2 for the model-instance pool, -2 for a fourth), each starting
// as the built-in default amp. Every failure prints one "[DazAmpEngine] " line.

// 0 when all four slots were built, -1 otherwise.
int DazAmpEngine_Build(void);
// Builds slot 0..3 from the built-in configuration; true when it holds a model.
bool DazAmpEngine_BuildSlot(int slot);
// Replaces the instance's weights with an arch_id 1 Kdna file's "CORE"
// section; 0 or -1. A failed load keeps the weights the instance had.
int DazAmpEngine_LoadWeights(int instance, const char* path);
void DazAmpEngine_Prewarm(int instance);
// Audio thread: frames mono samples through the instance, with flush-to-zero.
// Out of range, not built or frames <= 0: output is not touched.
void DazAmpEngine_Process(int instance, const float* input, float* output, int frames);
