// Weak stand-ins (see net_standin.h).
#include "fxcore/link/net_standin.h"

#include <cstdio>

// Gives the linker a default for each network function, so callers build and run without the real
// modules. Requests are refused, queries report nothing present, and the callback setters drop
// their argument, so no listener is ever called from here.
#define FX_STANDIN __attribute__((weak))

// The argument is neither run nor freed, so after the -1 it still belongs to the caller.
FX_STANDIN int WifiTask_QueueJob(void (*)(void*), void*) { return -1; }
FX_STANDIN int WifiTask_QueueRestore(void)
{
    std::printf("[WifiTask] 復元ジョブを積めなかった\n");
    return -1;
}
FX_STANDIN int WifiTask_QueueStop(void)
{
    std::printf("[WifiTask] 停止ジョブを積めなかった\n");
    return -1;
}
FX_STANDIN int WifiTask_QueueConnectSaved(const char*) { return -1; }
FX_STANDIN void WifiTask_StartIpMonitor(void) {}
FX_STANDIN void WifiTask_BuildHistory(void) {}
FX_STANDIN int WifiTask_HistoryCount(void) { return 0; }
// The entry is left unwritten; with a count of 0 there is no valid index.
FX_STANDIN int WifiTask_HistoryEntryGet(int, WifiScanEntry*) { return -1; }
FX_STANDIN void WifiTask_SetOnOffCallback(void (*)(int)) {}
FX_STANDIN void WifiTask_SetConnectCallback(void (*)(int, const char*)) {}
FX_STANDIN void WifiTask_SetEventCallback(void (*)(int)) {}
FX_STANDIN void WifiTask_StartMonitor(void (*)(int, const char*)) {}

FX_STANDIN int LuCloudApi_IsConnected(void) { return 0; }
FX_STANDIN void LuCloudApi_ConsentGiven(void) {}
FX_STANDIN int LuCloudApi_SendOtaRequest(const char*) { return -1; }

FX_STANDIN void BleTask_SetLucCallback(void (*)(const uint8_t*, uint16_t)) {}
