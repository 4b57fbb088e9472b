// fxcore: the instrument's engine.
#include "common/kos.h"
#include "fxcore/core/audio/thread/audio_thread.h"
#include "fxcore/core/base/main_thread.h"
#include "fxcore/core/startup/system.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <unistd.h>

static void* s_MainThread(void*)
{
    Main_Thread();
    return nullptr;
}

int main()
{
    if (BoardPath_Init() != 0)
        return 2;

    System_PrintBanner();
    if (System_Init() == 0) {
        pthread_t main_thread;
        TaskCreate(s_MainThread, "Main", 32768, nullptr, kTaskPrioNormal, &main_thread);
        while (System_IsRunning())
            usleep(100000);
    }
    // The audio thread closes its streams (a recording on this computer ends whole).
    AudioThread_Close();
    std::printf("[Main] すべてのリソースが解放され、正常に終了します。\n");
    // Other threads may still use what static destructors would free.
    System_Exit(0);
}
