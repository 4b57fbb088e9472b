// The facade's network settings.
#include "fxcore/link/api_net.h"

#include "fxcore/chain/global.h"

void API_WifiOnfSet(uint32_t value)
{
    Global_SetWifiOnf(value);
}
