// A2DP "started" once start-up is done, when the simulated phone plays.
#include "fxcore/net/a2dp_standin.h"

#include "fxcore/net/ble_task.h"

#include <cstdio>
#include <cstdlib>

void A2dp_StandInStart(void)
{
    const char* input = std::getenv("FX_SIM_BT_INPUT");
    if (!input || !*input)
        return;
    std::printf("[BleTask] A2DP STARTED -> launching BLE audio capture\n");
    BleTask_StartAudioCapture();
}
