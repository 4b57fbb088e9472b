#pragma once
// The settings the tuner, the rhythm and the looper follow, as the chain last
// pushed them: it sets each one where it changes (the global setters, the
// settings' load, the unit's identity, the patch tempo). Apart from the tools
// so the chain's settings link without them. All start at 0, as the chain's do.
#include <cstdint>

#define FX_TOOL_SETTINGS \
    X(TunerCalib)        /* global tunerCalib, Hz */ \
    X(TunerType)         /* global tunerType */ \
    X(TunerFlat)         /* global tunerFlat */ \
    X(MachineType)       /* the unit's machine type */ \
    X(RhythmPattern)     /* global rhythmPattern, unchecked */ \
    X(RhythmLevel)       /* global rhythmLevel */ \
    X(RhythmPreCount)    /* global rhythmPreCountOnf */ \
    X(LooperTime)        /* global looperTime: 0 Manual, 1..64 quarter notes */ \
    X(LooperStop)        /* global looperStop */ \
    X(LooperLevel)       /* global looperLevel */ \
    X(LooperPosition)    /* global looperPosition */ \
    X(Tempo)             /* the patch tempo word, 0 counts as 120 */

#define X(Name) \
    void ToolSettings_Set##Name(uint32_t value); \
    uint32_t ToolSettings_Get##Name(void);
FX_TOOL_SETTINGS
#undef X
