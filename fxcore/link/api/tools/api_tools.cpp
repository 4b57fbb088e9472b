// The facade of the looper and rhythm player and of tap tempo.
#include "fxcore/link/api/tools/api_tools.h"

#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/rhy_lp.h"

// Passes looper, rhythm and tap-tempo calls on to their modules, nearly all one to one. Only the
// two switch functions decide something: they look at the looper's present state and choose the
// request that one press stands for.
uint32_t API_LooperStatusGet(void) { return RhyLp_GetStatus(); }
uint32_t API_LooperUndoneGet(void) { return Looper_IsUndone(); }
uint32_t API_LooperProgressGet(void) { return Looper_GetProgress(); }

void API_LooperSwitch(void)
{
    // Read once, so that all the tests below judge the same state even if it changes meanwhile.
    const uint32_t w = g_LooperState.load(std::memory_order_acquire);
    // The first match wins, so the order counts. The word 1 and the armed bit close the loop just
    // as recording does. A word no test claims plays if it is not 0 and records if it is.
    if (RhyLp_IsOverdubbing(w))
        RhyLp_ReqEndOverdub();
    else if (RhyLp_IsRecording(w) || w == 1 || (w & kLpArmed))
        RhyLp_ReqCloseLoop();
    else if (RhyLp_IsPlaying(w))
        RhyLp_ReqOverdub();
    else if (w != 0)
        RhyLp_ReqPlay();
    else
        RhyLp_ReqRec();
}

void API_LooperUndoSwitch(void)
{
    if (Looper_IsUndone())
        RhyLp_ReqRedo();
    else
        RhyLp_ReqUndo();
}

void API_LooperStop(void) { RhyLp_ReqStop(); }
void API_LooperStopIfBusy(void) { RhyLp_ReqStopIfBusy(); }
void API_LooperClear(void) { RhyLp_ReqClear(); }
void API_LooperRec(void) { RhyLp_ReqRec(); }
void API_LooperPlay(void) { RhyLp_ReqPlay(); }
void API_LooperOverdub(void) { RhyLp_ReqOverdub(); }
void API_LooperEndOverdub(void) { RhyLp_ReqEndOverdub(); }
void API_LooperCloseLoop(void) { RhyLp_ReqCloseLoop(); }
void API_LooperUndo(void) { RhyLp_ReqUndo(); }
void API_LooperRedo(void) { RhyLp_ReqRedo(); }
void API_RhythmStart(void) { RhyLp_ReqRhythm(); }
void API_RhythmStop(void) { RhyLp_ReqRhythmStop(); }
void API_TapTempoTap(void) { TapTempo(); }
void API_TapTempoCancel(void) { TapTempo_Cancel(); }
