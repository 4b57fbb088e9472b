// The capture period allocates nothing, takes no lock and makes no system
// call: the audio thread's period loop in capture mode (recording with ramps
// running, to its end, and looping the test program), with the allocator,
// the mutex and the usual system-call wrappers replaced by counting versions
// that count only on an armed thread.
#include "rt_check.h"

#include "fxcore/core/audio/io/alsa.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/models/capture/cap_sig.h"
#include "fxcore/models/capture/capture.h"
#include "fxcore/models/capture/capture_testing.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/builtin/fx_bypass.h"
#include "support/board_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace {

TEST(CaptureRtCheck, CapturePeriodsAllocateLockAndCallNothing)
{
    TestBoard board("", false);
    for (const char* d : {"/usr", "/usr/local", "/usr/local/R382"})
        mkdir(board.path(d).c_str(), 0755);
    Engine_Reset();
    FxHostTable_Fill();
    Capture_Enter();  // smoothing off: the fades are direct writes, and no period runs here
    ASSERT_TRUE(Capture_IsModeOn());
    Capture_StopNotifier();
    std::vector<int16_t> file(64 * 150 + 17, 1200);
    CapSig_SetFile(file.data(), static_cast<uint32_t>(file.size()));
    Smooth_Enable();
    Capture_StartPlay(0, 1);
    Capture_SetLevel(80);  // a ramp running through the periods
    for (int n = 0; n < 128; ++n)
        g_AlsaXfer[1][n] = (n * 7919) << 16;
    rt_check::Reset();
    rt_check::SetArmed(true);
    for (int p = 0; p < 200; ++p)  // to the end of the recording and past it
        AudioProcess_RunPeriod();
    rt_check::SetArmed(false);
    EXPECT_EQ(Capture_GetState(), 0u);
    EXPECT_EQ(Capture_GetDoneFlag(), 1u);
    Capture_StartPlay(3, 0);
    rt_check::SetArmed(true);
    for (int p = 0; p < 4000; ++p)  // the program loops once
        AudioProcess_RunPeriod();
    rt_check::SetArmed(false);
    EXPECT_EQ(Capture_GetState(), 1u);
    Smooth_Disable();
    EXPECT_EQ(rt_check::Allocs(), 0);
    EXPECT_EQ(rt_check::Locks(), 0);
    EXPECT_EQ(rt_check::Calls(), 0);
    rt_check::SetArmed(true);
    void* volatile p = malloc(16);  // volatile: the pair is not optimised away
    free(p);
    rt_check::SetArmed(false);
    EXPECT_EQ(rt_check::Allocs(), 2);
    Capture_ForceState(0);
    Capture_Exit(FxBypass_SendOn());
    CapSig_SetFile(nullptr, 0);
}

}  // namespace
