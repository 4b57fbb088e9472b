// Stand-ins for services that are not built yet (see pending.h).
#include "fxcore/core/pending.h"

#include <atomic>
#include <unistd.h>

void API_Wifi_Restore(void) {}
void API_LuCloud_SetRollbackBaseline(const char*) {}
void API_LuCloud_SetOtaCallback(void (*)(int, const char*, const char*)) {}
int API_LuCloud_Init(const char*) { return 0; }
void API_LuCloud_Wake(const char*, const char*) {}
