#pragma once
// The audio thread in a test's own process, started and opened as start-up
// does it.
#include "support/fxcore/audio_check.h"

#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <pthread.h>

namespace audio_model {

// The engine reset with its writes direct, and the audio thread started on
// it: as start-up starts it (fifo), or at ordinary scheduling.
inline bool StartAudioThread(pthread_t* audio, bool fifo = true)
{
    Engine_Reset();
    FxHostTable_Fill();
    EngineGains_Init();
    Engine_SetDirectWrites();
    g_AudioRun.store(1);
    if (!fifo)
        return pthread_create(audio, nullptr, AudioProcess_Thread, nullptr) == 0;
    return StartFifoThread(audio, AudioProcess_Thread);
}

// Once the loop runs: ramps on and output 1 faded in.
inline void OpenOutput()
{
    Engine_ClearDirectWrites();
    Smooth_Enable();
    Output_FadeIn();
}

}  // namespace audio_model
