// Diagnostic test chain.
#include "fxcore/core/console/diag.h"

#include "fxcore/link/api/chain/api_chain.h"

#include <unistd.h>

// Gives three units new effect types through the command API; the return below is never reached.
void* Diag_InstallTestChain(void*)
{
    sleep(1);
    API_EffectTypeChange(0, 0x04000020);
    API_EffectTypeChange(1, 0x05000020);
    API_EffectTypeChange(2, 0x99000010);
    for (;;)
        sleep(1);
    return nullptr;
}
