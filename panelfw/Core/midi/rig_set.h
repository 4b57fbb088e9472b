#pragma once
// RigSet (editor command 0x51): the editor changes the current rig's and its
// scenes' settings; the changes fxcore reports go back to the editor port,
// marked as echoes when they answer the editor's own request.
#include "panelfw/Core/midi/midi_port.h"

#include <cstdint>

constexpr uint32_t kRigSetCounters = 61;
constexpr uint32_t kRigSetDumpBytes = 794;
constexpr uint32_t kRigSettingsAnswer = 320;
constexpr uint32_t kRigUnitListAnswer = 340;

void RigSet_Handle(MidiPort* port, const uint8_t* message, int32_t count);
// What the editor's rig and scene changes ask of the views: the rig list's
// update (0 a rig, 1 a scene) and the footswitch states' requests. Start-up
// hands them in; without them the views are not told.
struct RigSetViewCalls {
    void (*listUpdate)(uint32_t what);
    void (*footswitchStates)(void);
};
void RigSet_SetViewCalls(RigSetViewCalls calls);

void RigSet_TxRigVolume(uint32_t volume);
void RigSet_TxBpm(uint32_t tempo);
void RigSet_TxSceneVolume(uint32_t scene, uint32_t volume);
void RigSet_TxPedalAssign(uint32_t assign, uint32_t status);
void RigSet_TxPedalRange(uint32_t minimum, uint32_t maximum, uint32_t status);
void RigSet_TxRoutingAssign(uint32_t value, uint32_t status);
void RigSet_TxFswMode(uint32_t mode, uint32_t status);
void RigSet_TxFswAssign(uint32_t footswitch, uint32_t function);
void RigSet_TxRigName(const char* text, uint32_t length);
void RigSet_TxProgramName(uint32_t scene, const char* text, uint32_t length);
void RigSet_TxParamSlot(uint32_t unit, uint32_t scene, uint32_t channel);
void RigSet_TxOnOffCtrl(uint32_t scene, uint32_t unit, uint32_t on);
void RigSet_TxStompAssign(uint32_t footswitch, uint32_t unit, uint32_t on);
void RigSet_TxEfxMove(uint32_t from, uint32_t to, uint32_t ok);
void RigSet_TxEfxDelete(uint32_t unit, uint32_t ok);
void RigSet_TxProgramCopyMove(uint32_t from, uint32_t to, uint32_t copy, uint32_t ok);
void RigSet_TxRigCopyMove(uint32_t from, uint32_t to, uint32_t copy, uint32_t ok);
void RigSet_TxRigDelete(uint32_t rig);
void RigSet_TxRigComment(uint32_t rig, const char* text, uint32_t length, uint32_t ok);
void RigSet_NotifyStateChange(void);
// The 320-byte RigSettingsGet answer of a dump request; then the unit list
// (85 words) completes the dump.
void RigSet_SettingsAnswer(const uint8_t* answer);
void RigSet_SendSettingsDump(const uint8_t* unitList);
// 1 when a pending bound was set (the set's answer then reports the range).
uint32_t RigSet_PedalRangeAnswer(uint32_t minimum, uint32_t maximum);

void RigSet_CountRigVolumeRead(void);
void RigSet_CountBpmRead(void);
void RigSet_CountSceneVolumeRead(uint32_t scene);
void RigSet_ClearEcho(void);
void RigSet_RefreshRig(uint32_t rig);

// Tests: the counters and a full reset.
uint32_t RigSet_EchoCount(uint32_t index);
uint32_t RigSet_ReadCount(uint32_t index);
void RigSet_Reset(void);
