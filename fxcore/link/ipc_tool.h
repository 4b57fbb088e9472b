#pragma once
// Audio-tool commands of channel 2.
#include "common/ipc_message.h"

// 47: u32 on; switches tuner mode, replies RES 47 without payload.
void IpcTool_TunerModeSet(const IpcMessage* message);
// 215: u32 operation (0 looper switch, 1 stop, 2 clear, 3 undo switch, 4 mode
// notice and stop); no reply, the looper reports through NTF 217..220.
void IpcTool_LooperControl(const IpcMessage* message);
// 216: NTF 217 status, 218 undone flag, 219 progress, in this order.
void IpcTool_LooperStateGet(const IpcMessage* message);
