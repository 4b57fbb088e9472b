#pragma once
// Audio-tool commands of channel 2.
#include "common/ipc_message.h"

// 47: u32 on; switches tuner mode, replies RES 47 without payload.
void IpcTool_TunerModeSet(const IpcMessage* message);
