#pragma once
// Audio-tool commands of channel 2.
#include "common/formats/ipc_message.h"

// 47: u32 on; switches tuner mode, replies RES 47 without payload.
void IpcTool_TunerModeSet(const IpcMessage* message);
// 215: u32 operation (0 looper switch, 1 stop, 2 clear, 3 undo switch, 4 mode
// notice and stop); no reply, the looper reports through NTF 217..220.
void IpcTool_LooperControl(const IpcMessage* message);
// 216: NTF 217 status, 218 undone flag, 219 progress, in this order.
void IpcTool_LooperStateGet(const IpcMessage* message);
// 194: u32 word (not used), u32 value; min(value, 127) to the expression pedal.
void IpcTool_ExpPedalValue(const IpcMessage* message);
// 201: one tap; a tempo from the taps comes as NTF 134 through the callback.
void IpcTool_TapTempoTap(const IpcMessage* message);
// 234: cancels the taps so far.
void IpcTool_TapTempoReset(const IpcMessage* message);
// 202: u32 on; the all-bypass mute (NTF 203 through its callback when it changed).
void IpcTool_AllBypassSet(const IpcMessage* message);
