#pragma once
// The DAZ head engine: four instances of the 18-layer three-channel head A2
// network (0..2 for the model-instance pool, -2 for a fourth), each starting
// as the built-in default head; it serves Kdna models of arch_id 2 (head) and
// 3 (stomp). Every failure prints one "[DazHeadEngine] " line.

// 0 when all four slots were built, -1 otherwise.
int DazHeadEngine_Build(void);
// Builds slot 0..3 from the built-in configuration; true when it holds a model.
bool DazHeadEngine_BuildSlot(int slot);
// Replaces the instance's weights with the "CORE" section of a Kdna file; 0 or -1.
// A failed load keeps the weights the instance had.
int DazHeadEngine_LoadWeights(int instance, const char* path);
void DazHeadEngine_Prewarm(int instance);
// Audio thread: frames mono samples through the instance, with flush-to-zero.
// Out of range, not built or frames <= 0: output is not touched.
void DazHeadEngine_Process(int instance, const float* input, float* output, int frames);
