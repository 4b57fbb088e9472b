// The command API's board calls.
#include "fxcore/link/api/settings/api_board.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/core/audio/engine/nominal_level.h"
#include "fxcore/core/base/port.h"

// Passes the stored Inst/Line settings to the nominal levels in one call, and drives the output
// mute line, whose level is inverted.
void API_ApplyStdLvl(void)
{
    NominalLevel_Set(static_cast<int>(Global_GetInstLineOutput()), static_cast<int>(Global_GetInstLineSend()),
                     static_cast<int>(Global_GetInstLineReturn()));
}

void API_OutputMuteLineSet(uint32_t value)
{
    Port_Set(1, value == 1 ? 0 : 1);
}
