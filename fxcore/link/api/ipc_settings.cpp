// Settings commands of channel 2.
#include "fxcore/link/api/ipc_settings.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine_master.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/api_net.h"
#include "fxcore/link/api/api_settings.h"
#include "fxcore/link/ipc/ipc_req.h"

#include <cstring>

namespace {

// Serves the settings commands, most of them through one table. A Set looks up its row, stores the
// value and sends the Changed notification; a Get finds the same row from its own number less one
// and sends the same notification. The master level and the standard levels have handlers of their
// own, because one answers with text and the others store once and echo the value.
struct Triplet {
    uint32_t set;  // N; N + 1 is the Get, N + 2 the Changed
    // Applies the new value; called only from a Set.
    void (*store)(uint32_t value);
    // Gives the value for the notification, after a Set as well as for a Get.
    uint32_t (*read)(void);
};

// The tempo belongs to the patch data and not to the global settings, so its row needs this reader
// with the table's signature.
uint32_t s_Tempo(void) { return PatchData_GetTempo(); }

// Rows are found by number, so their order is free, but the numbers must leave room for the Get
// and the Changed: 72 is set, 73 gets and 74 notifies.
const Triplet kTriplets[] = {
    {72, API_MasterEqLowSet, Global_GetMasterEqLow},
    {75, API_BluetoothOnfSet, Global_GetBluetoothOnf},
    {78, API_MasterEqLoMidSet, Global_GetMasterEqLoMid},
    {81, API_MasterEqHiMidSet, Global_GetMasterEqHiMid},
    {84, API_MasterEqHighSet, Global_GetMasterEqHigh},
    {87, API_RhythmPatternSet, Global_GetRhythmPattern},
    {90, API_RhythmLevelSet, Global_GetRhythmLevel},
    {93, API_RhythmPreCountSet, Global_GetRhythmPreCountOnf},
    {96, API_LooperTimeSet, Global_GetLooperTime},
    {99, API_LooperStopSet, Global_GetLooperStop},
    {102, API_LooperLevelSet, Global_GetLooperLevel},
    {105, API_LooperUndoSet, Global_GetLooperUndo},
    {108, API_LooperPositionSet, Global_GetLooperPosition},
    {111, API_AutoSaveSet, Global_GetAutoSave},
    {114, API_DisplayBrightnessSet, Global_GetDisplayBrightness},
    {117, API_DisplayBrightnessBatterySet, Global_GetDisplayBrightnessBattery},
    {120, API_EcoSet, Global_GetEco},
    {123, API_UsbPowerSet, Global_GetAuxFlag},
    {126, API_WifiOnfSet, Global_GetWifiOnf},
    {129, API_LastPatchSet, Global_GetLastPatch},
    {132, API_BpmSet, s_Tempo},
    {135, API_ExtPedalSet, Global_GetExtPedal},
    {138, API_PedalCalibMinSet, Global_GetPedalCalibMin},
    {141, API_PedalCalibMaxSet, Global_GetPedalCalibMax},
    {144, API_UsbRecGainSet, Global_GetUsbRecGain},
    {147, API_UsbModeSet, Global_GetUsbMode},
    {150, API_MonitorBalanceSet, Global_GetVolume},
    {153, API_TunerOutputSet, Global_GetTunerOutput},
    {156, API_TunerCalibSet, Global_GetTunerCalib},
    {159, API_TunerTypeSet, Global_GetTunerType},
    {162, API_TunerFlatSet, Global_GetTunerFlat},
    {165, API_MidiBaseChSet, Global_GetMidiBaseCh},
    {168, API_MidiInThruSet, Global_GetMidiInThru},
    {171, API_MidiPcModeSet, Global_GetMidiPcMode},
    {174, API_MidiPcRxSet, Global_GetMidiPcRx},
    {177, API_MidiPcTxSet, Global_GetMidiPcTx},
    {180, API_InstLineOutputSet, Global_GetInstLineOutput},
    {183, API_InstLineSendSet, Global_GetInstLineSend},
    {186, API_InstLineReturnSet, Global_GetInstLineReturn},
    {244, API_LedBrightnessBatterySet, Global_GetLedBrightnessBattery},
    {247, API_LedBrightnessSet, Global_GetLedBrightness},
};
// Stops the build when a row is added or lost without this count being changed too.
static_assert(sizeof kTriplets / sizeof kTriplets[0] == 41);

// Matches Set numbers only. A number outside the table gives null, and the callers then do
// nothing.
const Triplet* s_Find(uint32_t set)
{
    for (const Triplet& t : kTriplets)
        if (t.set == set)
            return &t;
    return nullptr;
}

// Sends what the getter returns, not the value received, so the sender learns the setting in force
// even where the two differ.
void s_Changed(const Triplet& t)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, t.read());
    API_Ipc_SendNtf(t.set + 2, p, sizeof p);
}

}  // namespace

void IpcSettings_TripletSet(const IpcMessage* message)
{
    const Triplet* t = s_Find(message->cmd);
    if (!t || !ipc_req::Has(message, 4))
        return;
    const uint32_t value = ipc_req::Word(message, 0);
    // Must come before the notifications, which report the state after the change.
    t->store(value);
    // Switching off gets an extra notification once the store call has returned, ahead of the
    // usual Changed. It is sent even if Bluetooth was already off.
    if (t->set == IPC_CMD_BluetoothOnfSet && value == 0)
        API_Ipc_NotifyBluetoothOffDone();
    s_Changed(*t);
}

void IpcSettings_TripletGet(const IpcMessage* message)
{
    // A Get of 73 looks for row 72. An unknown number gets no answer.
    if (const Triplet* t = s_Find(message->cmd - 1))
        s_Changed(*t);
}

void IpcSettings_MasterLvlSet(const IpcMessage* message)
{
    API_MasterLvlSet(ipc_req::Word(message, 0));
    char text[12] = {};
    // Copies at most 11 characters into a zeroed buffer, so the text stays terminated. It is
    // fetched after the set and so shows the new level.
    std::strncpy(text, Engine_GetMasterLevelText(), sizeof text - 1);
    API_Ipc_SendNtf(IPC_CMD_MasterLvlChanged, text, sizeof text);
}

void IpcSettings_StdLvlSet(const IpcMessage* message)
{
    const uint32_t value = ipc_req::Word(message, 0);
    switch (message->cmd) {
    case IPC_CMD_StdLvlOutputSet:
        API_StdLvlOutputSet(value);
        break;
    case IPC_CMD_StdLvlSendSet:
        API_StdLvlSendSet(value);
        break;
    case IPC_CMD_StdLvlReturnSet:
        API_StdLvlReturnSet(value);
        break;
    case IPC_CMD_StdLvlOutputSendSet:
        API_StdLvlOutputSendSet(value);
        break;
    default:
        // An unknown command leaves before the store and the reply.
        return;
    }
    // One store serves the four commands, after the level has been applied.
    API_GlobalStore();
    // Replies under the request's own number with the value received, unlike the table's settings,
    // which are read back.
    ipc_req::ReplyWords(message->cmd, 0, {value});
}
