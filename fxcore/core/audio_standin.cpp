// Stand-ins for services of later work (see audio_standin.h).
#include "fxcore/core/audio_standin.h"

#include "fxcore/core/engine.h"

#include <cstring>

std::atomic<uint32_t> g_ChainOrder[14] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
std::atomic<uint32_t> g_BleFifoRun{1};

float* Routing_UnitBuffer(uint32_t)
{
    return g_MainBuf;
}

void Routing_Merge(void) {}

void BleFifo_Consume(void)
{
    std::memset(g_BtRaw, 0, sizeof g_BtRaw);
}

int UsbAudioBridge_Open(void)
{
    return 0;
}

void UsbAudioBridge_Read(int32_t* frames, uint32_t n)
{
    std::memset(frames, 0, sizeof(int32_t) * 2 * n);
}

void UsbAudioBridge_Write(const int32_t*, uint32_t) {}

void UsbAudioBridge_Close(void) {}

void Rhythm_MixBlock(void) {}

void RhyLp_RunHook(uint32_t) {}

uint32_t Capture_IsActive(void)
{
    return 0;
}

void Capture_ProcessBlock(void) {}

uint32_t System_IsTunerOn(void)
{
    return 0;
}

uint32_t Engine_PatchUnitMask(uint32_t)
{
    return 0;
}

uint32_t Engine_MachineType(void)
{
    return 0;
}
