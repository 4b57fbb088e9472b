#pragma once
// Tests and benchmarks only: the engine's record and a switch for its ramps.
#include "fxcore/models/looper.h"

// The engine's record, 27 words in this order (Q31 gains; "half" gains are
// applied doubled, so 0x40000000 is unity). Positions are byte offsets.
struct LooperCore {
    int32_t outLevel;
    int32_t dcB0, dcB1, dcA1;
    int32_t loopLength;
    int32_t inputGain;
    int32_t xferFade;
    int32_t xferToBase;
    int32_t keepBase;
    int32_t playBase;
    int32_t xferToLayer;
    int32_t keepLayer;
    int32_t playLayer;
    int32_t mergeLayer;
    int32_t ringWrite;
    int32_t ringRead;
    int32_t loopWrite;
    int32_t loopRead;
    int32_t xferEnd;
    int32_t keepLayerMark;
    int32_t mergeStopMark;
    int32_t phase;
    int32_t startPhase;
    int32_t rightOffset;
    int32_t fadeTarget;
    int32_t fadeInput;
    int32_t fadeCoef;
};
static_assert(sizeof(LooperCore) == 27 * 4, "27 words");

const LooperCore* Looper_GetCore(void);
// The output fade value (Q31).
int32_t Looper_GetFade(void);
// The output gate (float, ramped by Looper_Init).
float Looper_GetGate(void);
// 0: the engine's ramps never wait for the audio thread (a test that runs the
// periods itself on one thread); 1: each ramp waits up to 32 ms (default).
void Looper_SetRampWait(uint32_t wait);
