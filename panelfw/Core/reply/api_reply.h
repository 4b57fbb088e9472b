#pragma once
// fxcore's answers and notifications on channel 2: the ApiRes_* and ApiNtf_*
// handlers of the channel's table and the state they keep.
#include <cstdint>

struct IpcMsgRef;

// Fills the channel-2 table with every handler built so far.
void ApiReply_Init(void);
// The control-input switch's function (PatchChanged word 2).
uint32_t Api_GetFswFunction(void);
// The "Execute" button of the update prompt.
void Api_OnOtaExecute(void);
// The Wi-Fi history rows (30) as the handlers filled them: name, strength.
const char* ApiReply_WifiRowName(uint32_t row);
