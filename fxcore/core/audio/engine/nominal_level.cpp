// Nominal level switching.
#include "fxcore/core/audio/engine/nominal_level.h"

#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/output2.h"
#include "fxcore/core/base/port.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

// Switches the jack levels in a fixed sequence of port writes and waits. Both outputs fade out and
// ports 1, 3 and 4 go low before a level port changes; they come back in the order 3, 4, 1, and
// only then do the outputs fade in. The waits add up to 1.142 s and go through a replaceable hook.
static void s_RealSleep(unsigned us)
{
    struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    // An interrupted nanosleep leaves the remaining time in ts, so the loop sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

static std::atomic<void (*)(unsigned)> s_Sleep{s_RealSleep};

static void s_Wait(unsigned us)
{
    s_Sleep.load()(us);
}

static void s_Say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void NominalLevel_SetSleepHook(void (*sleep_us)(unsigned us))
{
    s_Sleep.store(sleep_us ? sleep_us : s_RealSleep);
}

void NominalLevel_FetOn(void)
{
    Port_Set(4, 1);
    s_Say("[NominalLevel] 6.2V_EN_FET On \n");
}

void NominalLevel_Set(int out_line, int send_line, int return_line)
{
    const bool out = out_line != 0;
    const bool send = send_line != 0;
    const bool ret = return_line != 0;
    std::printf("[NominalLevel] Out = %s, Send = %s, Return = %s \n", out ? "Line" : "Inst",
                send ? "Line" : "Inst", ret ? "Line" : "Inst");
    std::fflush(stdout);

    Output_FadeOut();
    Output2_FadeOut();
    Port_Set(1, 0);
    s_Wait(12000);
    Port_Set(3, 0);
    s_Say("[NominalLevel] 6.2V_EN Off \n");
    Port_Set(4, 0);
    s_Wait(100000);

    // Ports 7 and 6 are low for Line, while port 5 is high for Line. With only the output on Line:
    // 7 = 0, 6 = 1, 5 = 0, and port 8 = 1, as one Line jack is enough.
    Port_Set(7, out ? 0 : 1);
    std::printf("[NominalLevel] Out  0dB En = %s \n", out ? "Off" : "On");
    std::fflush(stdout);
    Port_Set(6, send ? 0 : 1);
    std::printf("[NominalLevel] Send 0dB En = %s \n", send ? "Off" : "On");
    std::fflush(stdout);
    Port_Set(5, ret ? 1 : 0);
    std::printf("[NominalLevel] Ret  Att En = %s \n", ret ? "On" : "Off");
    std::fflush(stdout);
    const bool any_line = out || send || ret;
    Port_Set(8, any_line ? 1 : 0);
    s_Say(any_line ? "[NominalLevel] 13V En On \n" : "[NominalLevel] 13V En Off \n");

    s_Wait(10000);
    Port_Set(3, 1);
    s_Say("[NominalLevel] 6.2V_EN On \n");
    s_Wait(20000);
    Port_Set(4, 1);
    s_Wait(1000000);  // the analogue stages settle

    Port_Set(1, 1);
    Output_FadeIn();
    Output2_FadeIn();
}
