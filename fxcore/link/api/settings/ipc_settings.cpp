// Settings commands of channel 2.
#include "fxcore/link/api/settings/ipc_settings.h"

#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/engine_master.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/link/api/settings/api_settings.h"
#include "fxcore/link/ipc/ipc_req.h"

#include <cstring>

namespace {

// Answers the settings commands, mostly from a table whose rows tie a Set number to a store
// function and a read function. A Set finds its row by number, stores the word and then reports
// the value read back, so the sender learns what is held and not just what it sent. A Get makes
// the same report without storing. The master and nominal level commands have handlers of their
// own, because their answers have other forms: a text, and a reply with the received word.
struct Triplet {
    uint32_t set;  // N; N + 1 is the Get, N + 2 the Changed
    void (*store)(uint32_t value);
    uint32_t (*read)(void);
};

// Fits the tempo to the table's read column; it is the one row read from the patch data instead of
// the global settings.
uint32_t s_Tempo(void) { return PatchData_GetTempo(); }

// Lookup goes by number, so the row order is free. Only N is kept, so a new row fits only if its
// Get is N + 1 and its Changed is N + 2.
const Triplet kTriplets[] = {
    {IPC_CMD_MasterEqLowSet, API_MasterEqLowSet, Global_GetMasterEqLow},
    {IPC_CMD_BluetoothOnfSet, API_BluetoothOnfSet, Global_GetBluetoothOnf},
    {IPC_CMD_MasterEqLoMidSet, API_MasterEqLoMidSet, Global_GetMasterEqLoMid},
    {IPC_CMD_MasterEqHiMidSet, API_MasterEqHiMidSet, Global_GetMasterEqHiMid},
    {IPC_CMD_MasterEqHighSet, API_MasterEqHighSet, Global_GetMasterEqHigh},
    {IPC_CMD_RhythmPatternSet, API_RhythmPatternSet, Global_GetRhythmPattern},
    {IPC_CMD_RhythmLevelSet, API_RhythmLevelSet, Global_GetRhythmLevel},
    {IPC_CMD_RhythmPreCountOnfSet, API_RhythmPreCountSet, Global_GetRhythmPreCountOnf},
    {IPC_CMD_LooperTimeSet, API_LooperTimeSet, Global_GetLooperTime},
    {IPC_CMD_LooperStopSet, API_LooperStopSet, Global_GetLooperStop},
    {IPC_CMD_LooperLevelSet, API_LooperLevelSet, Global_GetLooperLevel},
    {IPC_CMD_LooperUndoSet, API_LooperUndoSet, Global_GetLooperUndo},
    {IPC_CMD_LooperPositionSet, API_LooperPositionSet, Global_GetLooperPosition},
    {IPC_CMD_AutoSaveSet, API_AutoSaveSet, Global_GetAutoSave},
    {IPC_CMD_DisplayBrightnessSet, API_DisplayBrightnessSet, Global_GetDisplayBrightness},
    {IPC_CMD_DisplayBrightnessBatterySet, API_DisplayBrightnessBatterySet, Global_GetDisplayBrightnessBattery},
    {IPC_CMD_EcoSet, API_EcoSet, Global_GetEco},
    {IPC_CMD_UsbPowerSet, API_UsbPowerSet, Global_GetAuxFlag},
    {IPC_CMD_WifiOnfSet, API_WifiOnfSet, Global_GetWifiOnf},
    {IPC_CMD_LastPatchSet, API_LastPatchSet, Global_GetLastPatch},
    {IPC_CMD_BpmSet, API_BpmSet, s_Tempo},
    {IPC_CMD_ExtPedalSet, API_ExtPedalSet, Global_GetExtPedal},
    {IPC_CMD_PedalCalibMinSet, API_PedalCalibMinSet, Global_GetPedalCalibMin},
    {IPC_CMD_PedalCalibMaxSet, API_PedalCalibMaxSet, Global_GetPedalCalibMax},
    {IPC_CMD_UsbRecGainSet, API_UsbRecGainSet, Global_GetUsbRecGain},
    {IPC_CMD_UsbModeSet, API_UsbModeSet, Global_GetUsbMode},
    {IPC_CMD_MonitorBalanceSet, API_MonitorBalanceSet, Global_GetVolume},
    {IPC_CMD_TunerOutputSet, API_TunerOutputSet, Global_GetTunerOutput},
    {IPC_CMD_TunerCalibSet, API_TunerCalibSet, Global_GetTunerCalib},
    {IPC_CMD_TunerTypeSet, API_TunerTypeSet, Global_GetTunerType},
    {IPC_CMD_TunerFlatSet, API_TunerFlatSet, Global_GetTunerFlat},
    {IPC_CMD_MidiBaseChSet, API_MidiBaseChSet, Global_GetMidiBaseCh},
    {IPC_CMD_MidiInThruSet, API_MidiInThruSet, Global_GetMidiInThru},
    {IPC_CMD_MidiPcModeSet, API_MidiPcModeSet, Global_GetMidiPcMode},
    {IPC_CMD_MidiPcRxSet, API_MidiPcRxSet, Global_GetMidiPcRx},
    {IPC_CMD_MidiPcTxSet, API_MidiPcTxSet, Global_GetMidiPcTx},
    {IPC_CMD_InstLineOutputSet, API_InstLineOutputSet, Global_GetInstLineOutput},
    {IPC_CMD_InstLineSendSet, API_InstLineSendSet, Global_GetInstLineSend},
    {IPC_CMD_InstLineReturnSet, API_InstLineReturnSet, Global_GetInstLineReturn},
    {IPC_CMD_LedBrightnessBatterySet, API_LedBrightnessBatterySet, Global_GetLedBrightnessBattery},
    {IPC_CMD_LedBrightnessSet, API_LedBrightnessSet, Global_GetLedBrightness},
};
// Stops the build when a row is added or dropped without this count being changed too.
static_assert(sizeof kTriplets / sizeof kTriplets[0] == 41);

const Triplet* s_Find(uint32_t set)
{
    for (const Triplet& t : kTriplets)
        if (t.set == set)
            return &t;
    return nullptr;
}

// Reads the value afresh instead of taking it from the caller, which lets Set and Get share it.
// For Bluetooth N is 75, so the notification is 77.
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
    // An unknown number or a payload under 4 bytes ends here, before anything is stored and
    // without a notification.
    if (!t || !ipc_req::Has(message, 4))
        return;
    const uint32_t value = ipc_req::Word(message, 0);
    t->store(value);
    // Tests the word received, not the value read back, and sends the off notice ahead of the
    // Changed notification.
    if (t->set == IPC_CMD_BluetoothOnfSet && value == 0)
        API_Ipc_NotifyBluetoothOffDone();
    s_Changed(*t);
}

void IpcSettings_TripletGet(const IpcMessage* message)
{
    // Steps back from the Get to its Set to find the row: 76 looks up 75. Without a row nothing is
    // sent.
    if (const Triplet* t = s_Find(message->cmd - 1))
        s_Changed(*t);
}

void IpcSettings_MasterLvlSet(const IpcMessage* message)
{
    API_MasterLvlSet(ipc_req::Word(message, 0));
    // The copy stops at 11 characters, so the last byte stays 0 and the text is always terminated.
    // All 12 bytes are sent, however short the text is.
    char text[12] = {};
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
    // Any other command leaves before the store and the reply.
    default:
        return;
    }
    // One store serves all four setters, and it comes before the reply.
    API_GlobalStore();
    ipc_req::ReplyWords(message->cmd, 0, {value});
}
