/*
 * Builds the panel's requests as byte payloads and queues them through Ipc_Send, and keeps the
 * state that links those requests to their later answers. The small Send helpers cover commands
 * made of zero to three words; requests with text or lists lay out their own buffers. Around them
 * sit flags, counters, callbacks and cached reports which the code handling answers sets and other
 * code reads. The most involved state is s_Wait: IpcReq_PatchSelectReq opens a wait,
 * Api_MarkPatchAnswer collects answer bits, and Api_IsPatchChangeWaiting, which has to be polled,
 * decides when the wait is over.
 */
#include "panelfw/Core/ipc_req.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/hooks/hooks.h"
#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/ui_calls.h"

#include <cstring>

// The editor's read counters are the MIDI library's; without it nothing counts
// (hook points).
FX_HOOK void RigSet_CountBpmRead(void) {}
FX_HOOK void RigSet_CountRigVolumeRead(void) {}
FX_HOOK void RigSet_CountSceneVolumeRead(uint32_t) {}

namespace {

// Status is 0 in every message sent from here. The result is Ipc_Send's: 0 means queued, not
// answered.
int32_t Send(uint32_t cmd, uint32_t kind, const void* payload, uint32_t length)
{
    const IpcMsgRef m = {cmd, kind, 0, length, static_cast<const uint8_t*>(payload)};
    return Ipc_Send(IPC_CH_UI, &m);
}

int32_t Send0(uint32_t cmd)
{
    return Send(cmd, REQ, nullptr, 0);
}

// n may be at most 3, the size of the buffer; word i goes to byte 4 * i, so three words fill bytes
// 0 to 11.
int32_t Words(uint32_t cmd, const uint32_t* w, uint32_t n)
{
    uint8_t p[12];
    for (uint32_t i = 0; i < n; i++)
        IpcMessage_WriteU32(p + 4 * i, w[i]);
    return Send(cmd, REQ, p, 4 * n);
}

int32_t Send1(uint32_t cmd, uint32_t a)
{
    return Words(cmd, &a, 1);
}

int32_t Send2(uint32_t cmd, uint32_t a, uint32_t b)
{
    const uint32_t w[2] = {a, b};
    return Words(cmd, w, 2);
}

int32_t Send3(uint32_t cmd, uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t w[3] = {a, b, c};
    return Words(cmd, w, 3);
}

// Copies text into a zero-filled field of size bytes (at most size - 1
// characters, NUL).
void Text(uint8_t* field, uint32_t size, const char* text)
{
    std::memset(field, 0, size);
    if (text)
        std::strncpy(reinterpret_cast<char*>(field), text, size - 1);
}

// Two callbacks per event id; count tells how many of the slots are filled and is what makes a new
// one visible to readers.
struct Listener {
    ApiListener cb[2];
    uint32_t count;
};

struct PatchWait {
    // A patch selection is awaiting its answers; cleared only by Api_IsPatchChangeWaiting.
    uint32_t pending;
    // The selection came during another wait or less than 150 ticks after one ended.
    uint32_t repeated;
    uint32_t repeatAt;
    uint32_t start;
    uint32_t lastEnd;
    uint32_t ended;  // a wait has ended (lastEnd is valid)
    uint32_t answers;  // bits 0..10
    // Set by a patch selection that has already been counted in s_PatchLoadCount;
    // Api_CountPatchChanged uses it up.
    uint32_t routingHold;
    uint32_t routingAt;
    uint8_t unitInfoPending[4];  // per footswitch: its target's unit-info answer awaited
};

// Indexed by event id, 0 to 40.
Listener s_Listeners[41];
uint32_t s_PatchLoadCount;
PatchWait s_Wait;
uint32_t s_RigNameCount;
uint32_t s_FwChecksumAsked;
uint32_t s_FwChecksumReady;
uint32_t s_WifiStartupQuery;
// Patch number (4 bytes), a no-text flag (4), then 404 bytes of text.
uint8_t s_RigComment[412];
uint32_t s_SceneStored;
// The last effect list query; -1 means that no page is expected.
ApiEffectListQuery s_Query = {0, {}, 0, 0, -1};

struct Callbacks {
    ApiValueCallback looperState, looperFlag, looperProgress, looperCommand, bpm;
    ApiPayloadCallback masterLevel;
    ApiCaptureCallback namCapture;
};
Callbacks s_Cb;
uint32_t s_AllBypass;
char s_UpdateText[512];
uint8_t s_UnitLoad[344];
uint32_t s_UnitLoadValid;
uint32_t s_FwChecksum;
uint32_t s_StompMode;

// A null callback is ignored, so one set through here can be replaced but not removed.
template <typename T>
void Keep(T* slot, T cb)
{
    if (cb)
        __atomic_store_n(slot, cb, __ATOMIC_RELEASE);
}

}  // namespace

// A setting's Set and Get carry the command's name.
#define IPCREQ_SETTING(Name)                                                          \
    int32_t IpcReq_##Name##Set(uint32_t v) { return Send1(IPC_CMD_##Name##Set, v); } \
    int32_t IpcReq_##Name##Get(void) { return Send0(IPC_CMD_##Name##Get); }
// The list macro applies IPCREQ_SETTING to its entries, so each name there yields a Set and a Get
// function.
IPCREQ_PLAIN_SETTINGS(IPCREQ_SETTING)
// The panel's own reads of the tempo and the volumes are counted first, so
// that their answers do not reach the editor as changes.
int32_t IpcReq_BpmSet(uint32_t v) { return Send1(IPC_CMD_BpmSet, v); }
int32_t IpcReq_BpmGet(void)
{
    RigSet_CountBpmRead();
    return Send0(IPC_CMD_BpmGet);
}
int32_t IpcReq_RigVolumeSet(uint32_t v) { return Send1(IPC_CMD_RigVolumeSet, v); }
int32_t IpcReq_RigVolumeGet(void)
{
    RigSet_CountRigVolumeRead();
    return Send0(IPC_CMD_RigVolumeGet);
}
IPCREQ_SETTING(PedalAssign)
IPCREQ_SETTING(RoutingAssign)
IPCREQ_SETTING(StompMode)
#undef IPCREQ_SETTING

#define IPCREQ_NONE(Name, cmd) \
    int32_t Name(void) { return Send0(cmd); }
IPCREQ_NONE(IpcReq_PwrSwShutdown, IPC_CMD_PwrSwShutdown)
IPCREQ_NONE(IpcReq_SystemVersionGet, IPC_CMD_SystemVersionGet)
IPCREQ_NONE(IpcReq_FsblVersionGet, IPC_CMD_FsblVersionGet)
IPCREQ_NONE(IpcReq_FipVersionGet, IPC_CMD_FipVersionGet)
IPCREQ_NONE(IpcReq_ContentsVersionGet, IPC_CMD_ContentsVersionGet)
IPCREQ_NONE(IpcReq_BoardIdGet, IPC_CMD_BoardIdGet)
IPCREQ_NONE(IpcReq_FinishedOpening, IPC_CMD_FinishedOpening)
IPCREQ_NONE(IpcReq_FactoryReset, IPC_CMD_FactoryReset)
IPCREQ_NONE(IpcReq_TestToneStart, IPC_CMD_MasterGainUnity)
IPCREQ_NONE(IpcReq_AutoSaveNow, IPC_CMD_AutoSaveNow)
IPCREQ_NONE(IpcReq_PatchEditedGet, IPC_CMD_PatchEditedGet)
IPCREQ_NONE(IpcReq_PatchManualStore, IPC_CMD_PatchManualStore)
IPCREQ_NONE(IpcReq_RigSettingsGet, IPC_CMD_RigSettingsGet)
IPCREQ_NONE(IpcReq_CurrentSceneGet, IPC_CMD_CurrentSceneGet)
IPCREQ_NONE(IpcReq_TapTempoTap, IPC_CMD_TapTempoTap)
IPCREQ_NONE(IpcReq_TapTempoReset, IPC_CMD_TapTempoReset)
IPCREQ_NONE(IpcReq_LooperStateGet, IPC_CMD_LooperStateGet)
IPCREQ_NONE(IpcReq_WifiOn, IPC_CMD_WifiOn)
IPCREQ_NONE(IpcReq_WifiOff, IPC_CMD_WifiOff)
IPCREQ_NONE(IpcReq_WifiStatusGet, IPC_CMD_WifiStatusGet)
IPCREQ_NONE(IpcReq_OtaCheck, IPC_CMD_OtaCheck)
IPCREQ_NONE(IpcReq_OtaStart, IPC_CMD_OtaStart)
IPCREQ_NONE(IpcReq_BtPairingStateGet, IPC_CMD_BtPairingStateGet)
IPCREQ_NONE(IpcReq_BtPairingStart, IPC_CMD_BtPairingStart)
IPCREQ_NONE(IpcReq_BtLocalNameGet, IPC_CMD_BtLocalNameGet)
IPCREQ_NONE(IpcReq_BtStatusGet, IPC_CMD_BtStatusGet)
IPCREQ_NONE(IpcReq_CloudCredentialGet, IPC_CMD_CloudCredentialGet)
IPCREQ_NONE(IpcReq_EfxListApply, IPC_CMD_EfxListApply)
IPCREQ_NONE(IpcReq_EfxUsageReq, IPC_CMD_EfxUsageReq)
#undef IPCREQ_NONE

#define IPCREQ_ONE(Name, cmd, arg) \
    int32_t Name(uint32_t arg) { return Send1(cmd, arg); }
IPCREQ_ONE(IpcReq_PortOutputSet, IPC_CMD_PortOutputSet, muted)
IPCREQ_ONE(IpcReq_MasterLvlSet, IPC_CMD_MasterLvlSet, level)
IPCREQ_ONE(IpcReq_StdLvlOutputSet, IPC_CMD_StdLvlOutputSet, level)
IPCREQ_ONE(IpcReq_StdLvlSendSet, IPC_CMD_StdLvlSendSet, level)
IPCREQ_ONE(IpcReq_StdLvlReturnSet, IPC_CMD_StdLvlReturnSet, level)
IPCREQ_ONE(IpcReq_EffectOnOffToggle, IPC_CMD_EffectOnOffToggle, unit)
IPCREQ_ONE(IpcReq_UnitInfoGet, IPC_CMD_UnitInfoGet, unit)
IPCREQ_ONE(IpcReq_EffectTypeInfoGet, IPC_CMD_UnitTypeGet, typeId)
IPCREQ_ONE(IpcReq_EffectFswPress, IPC_CMD_EffectFswPress, unit)
IPCREQ_ONE(IpcReq_EffectFswRelease, IPC_CMD_EffectFswRelease, unit)
IPCREQ_ONE(IpcReq_EffectImage, IPC_CMD_EffectImage, unit)
IPCREQ_ONE(IpcReq_EffectCategoryListGet, IPC_CMD_EffectLoadGet, leftOut)
IPCREQ_ONE(IpcReq_PatchInit, IPC_CMD_PatchInit, patch)
IPCREQ_ONE(IpcReq_PatchUnitListGet, IPC_CMD_PatchUnitListGet, patch)
IPCREQ_ONE(IpcReq_PatchNameGet, IPC_CMD_PatchNameGet, patch)
IPCREQ_ONE(IpcReq_PatchListGet, IPC_CMD_SceneNameListGet, first)
IPCREQ_ONE(IpcReq_SceneStore, IPC_CMD_SceneStateIndexSet, scene)
IPCREQ_ONE(IpcReq_SceneParamListGet, IPC_CMD_SceneUnitModeListGet, unit)
IPCREQ_ONE(IpcReq_SceneSlotModeGet, IPC_CMD_SceneSlotModeGet, slot)
IPCREQ_ONE(IpcReq_OnOffAssignGet, IPC_CMD_OnOffAssignGet, program)
IPCREQ_ONE(IpcReq_AllBypassSet, IPC_CMD_AllBypassSet, on)
IPCREQ_ONE(IpcReq_StompAssignGet, IPC_CMD_StompAssignGet, footswitch)
IPCREQ_ONE(IpcReq_TunerModeSet, IPC_CMD_TunerModeSet, on)
IPCREQ_ONE(IpcReq_LooperControl, IPC_CMD_LooperControl, op)
IPCREQ_ONE(IpcReq_WifiHistoryGet, IPC_CMD_WifiHistoryGet, offset)
IPCREQ_ONE(IpcReq_IrListApply, IPC_CMD_IrListApply, flags)
IPCREQ_ONE(IpcReq_NamListApply, IPC_CMD_NamListApply, flags)
IPCREQ_ONE(IpcReq_DazListApply, IPC_CMD_DazListApply, flags)
#undef IPCREQ_ONE

#define IPCREQ_TWO(Name, cmd, a, b) \
    int32_t Name(uint32_t a, uint32_t b) { return Send2(cmd, a, b); }
IPCREQ_TWO(IpcReq_EffectTypeChange, IPC_CMD_EffectTypeChange, unit, typeId)
IPCREQ_TWO(IpcReq_EffectParamListGet, IPC_CMD_ParamInfoGet, unit, index)
IPCREQ_TWO(IpcReq_EffectChainMove, IPC_CMD_EffectChainMove, from, to)
IPCREQ_TWO(IpcReq_ParamValueGet, IPC_CMD_ParamValueGet, unit, param)
IPCREQ_TWO(IpcReq_PatchStoreReq, IPC_CMD_PatchStoreReq, source, dest)
IPCREQ_TWO(IpcReq_PatchMove, IPC_CMD_PatchMove, from, to)
IPCREQ_TWO(IpcReq_ProgramCopy, IPC_CMD_ProgramCopy, from, to)
IPCREQ_TWO(IpcReq_ProgramMove, IPC_CMD_ProgramMove, from, to)
IPCREQ_TWO(IpcReq_SceneParamGet, IPC_CMD_SceneUnitModeGet, unit, scene)
IPCREQ_TWO(IpcReq_SceneSlotModeSet, IPC_CMD_SceneSlotModeSet, slot, mode)
IPCREQ_TWO(IpcReq_OnOffAssignSet, IPC_CMD_OnOffAssignSet, scene, unit)
IPCREQ_TWO(IpcReq_OnOffAssignRemove, IPC_CMD_OnOffAssignRemove, scene, unit)
IPCREQ_TWO(IpcReq_SceneVolumeSet, IPC_CMD_SceneVolumeSet, scene, level)
IPCREQ_TWO(IpcReq_StompAssignSet, IPC_CMD_StompAssignSet, footswitch, unit)
IPCREQ_TWO(IpcReq_StompAssignClear, IPC_CMD_StompAssignClear, footswitch, unit)
IPCREQ_TWO(IpcReq_EfxUsageData, IPC_CMD_EfxUsageData, offset, largest)
#undef IPCREQ_TWO

int32_t IpcNtf_PwrSwShutdown(void) { return Send(IPC_CMD_PwrSwShutdown, NTF, nullptr, 0); }
// Despite its name this sends the parameter count command, with a second word of 0.
int32_t IpcReq_UnitTypeGet(uint32_t unit) { return Send2(IPC_CMD_ParamCountGet, unit, 0); }
int32_t IpcReq_EffectDelete(uint32_t unit) { return Send2(IPC_CMD_EffectDelete, unit, 0); }
// The requested scene is recorded before the message is queued, so it is already in place when an
// answer comes. The second word separates this call (0) from IpcReq_SceneSelectStored (1).
int32_t IpcReq_SceneSelect(uint32_t scene)
{
    Ui_SetRequestedScene(static_cast<int32_t>(scene));
    return Send2(IPC_CMD_SceneSelect, scene, 0);
}

// Selects the scene and then asks again for the data that goes with it: the edit slot's scene
// parameter, the unit list of the current rig and the on/off assignments. All four use one channel
// queue, so they leave in this order. Only the last call's result is returned; a failure of an
// earlier one goes unreported.
int32_t Api_SelectScene(uint32_t scene)
{
    IpcReq_SceneSelect(scene);
    IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), scene);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    return IpcReq_OnOffAssignGet(scene);
}

// The flag is raised before the request goes out and stays up until Api_TakeSceneSelectStored; a
// later plain IpcReq_SceneSelect does not lower it.
int32_t IpcReq_SceneSelectStored(uint32_t scene)
{
    __atomic_store_n(&s_SceneStored, 1, __ATOMIC_RELAXED);
    Ui_SetRequestedScene(static_cast<int32_t>(scene));
    return Send2(IPC_CMD_SceneSelect, scene, 1);
}

uint32_t Api_IsSceneSelectStored(void)
{
    return __atomic_load_n(&s_SceneStored, __ATOMIC_RELAXED);
}

// Reads and clears in one step, so a single stored selection is reported to one taker only.
uint32_t Api_TakeSceneSelectStored(void)
{
    return __atomic_exchange_n(&s_SceneStored, 0u, __ATOMIC_RELAXED);
}

int32_t IpcReq_SceneSlotNext(uint32_t footswitch)
{
    // 1 means that nothing was sent because the footswitch has no target; failures from Ipc_Send
    // are negative, so callers can tell the two apart.
    if (Ui_FootswitchTargetMissing(footswitch))
        return 1;
    return Send1(IPC_CMD_SceneFswPress, footswitch);
}

int32_t IpcReq_SceneSlotPrev(uint32_t footswitch)
{
    if (Ui_FootswitchTargetMissing(footswitch))
        return 1;
    return Send1(IPC_CMD_SceneFswRelease, footswitch);
}
int32_t IpcReq_SceneVolumeGet(uint32_t scene)
{
    RigSet_CountSceneVolumeRead(scene);
    return Send2(IPC_CMD_SceneVolumeGet, scene, 0);
}
int32_t IpcReq_ExpPedalValue(uint32_t value) { return Send2(IPC_CMD_ExpPedalValue, 1, value); }
// Any non-zero on is sent as 1.
int32_t IpcReq_EffectOnOffSet(uint32_t unit, uint32_t on) { return Send2(IPC_CMD_EffectOnOffSet, unit, on ? 1 : 0); }
int32_t IpcReq_ParamValueSet(uint32_t unit, uint32_t param, uint32_t value) { return Send3(IPC_CMD_ParamValueSet, unit, param, value); }
int32_t IpcReq_ParamValueStep(uint32_t unit, uint32_t param, int32_t steps)
{
    // Negative steps travel as two's complement: -1 is sent as 0xFFFFFFFF.
    return Send3(IPC_CMD_ParamValueStep, unit, param, static_cast<uint32_t>(steps));
}
int32_t IpcReq_SceneParamSet(uint32_t unit, uint32_t scene, uint32_t preset) { return Send3(IPC_CMD_SceneUnitModeSet, unit, scene, preset); }
int32_t IpcReq_PedalVolRangeSet(uint32_t minimum, uint32_t maximum) { return Send3(IPC_CMD_PedalVolRangeSet, 1, minimum, maximum); }
int32_t IpcReq_PedalVolRangeGet(void) { return Send1(IPC_CMD_PedalVolRangeGet, 1); }
// Widened to 32 bits with its sign before the cast, so -256 is sent as 0xFFFFFF00 and not as
// 0x0000FF00.
int32_t IpcReq_UsbAudioBridgeSync(int16_t volume) { return Send1(IPC_CMD_UsbPlayVolumeSet, static_cast<uint32_t>(static_cast<int32_t>(volume))); }
int32_t Api_OnCloudConnectOk(void) { return Send2(IPC_CMD_CloudConnectAnswer, 1, 0); }
int32_t Api_OnCloudConnectCancel(void) { return Send2(IPC_CMD_CloudConnectAnswer, 0, 0); }

// Ready is lowered before the request is queued, so a later ready flag belongs to an answer that
// arrived after this call. Setting the asked flag also turns later IpcReq_FwChecksumOnce calls
// into no-ops.
int32_t IpcReq_FwChecksum(void)
{
    __atomic_store_n(&s_FwChecksumReady, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s_FwChecksumAsked, 1, __ATOMIC_RELAXED);
    return Send1(IPC_CMD_FwChecksum, 1);
}

int32_t IpcReq_FwChecksumOnce(void)
{
    // The exchange lets just one caller through, even when two tasks arrive together. A result of
    // 0 therefore means either queued now or asked for earlier.
    if (__atomic_exchange_n(&s_FwChecksumAsked, 1, __ATOMIC_RELAXED))
        return 0;
    return Send0(IPC_CMD_FwChecksum);
}

// Sends the same command as IpcReq_WifiStatusGet but leaves a mark first, so the code handling the
// answer can tell that a start-up query was made.
int32_t IpcReq_WifiStatusGetAtStart(void)
{
    __atomic_store_n(&s_WifiStartupQuery, 1, __ATOMIC_RELAXED);
    return Send0(IPC_CMD_WifiStatusGet);
}

uint32_t Api_IsWifiStartupQuery(void)
{
    return __atomic_load_n(&s_WifiStartupQuery, __ATOMIC_RELAXED);
}

int32_t IpcReq_PatchInfoGet(uint32_t relative)
{
    // Only a relative value of 1 counts as a patch load; other values are plain reads.
    if (relative == 1)
        __atomic_fetch_add(&s_PatchLoadCount, 1, __ATOMIC_RELAXED);
    return Send1(IPC_CMD_CurrentPatchGet, relative);
}

// Starts a new read of the name list: the count that Api_AddRigNames builds up begins again at 0.
// Continue with IpcReq_PatchNameReadNext, which leaves the count alone.
int32_t IpcReq_PatchNameRead(uint32_t first)
{
    s_RigNameCount = 0;
    return IpcReq_PatchNameReadNext(first);
}

int32_t IpcReq_PatchNameReadNext(uint32_t first)
{
    // The start index wraps at the end of the list: 199 is sent as it is, 200 and above as 0.
    return Send1(IPC_CMD_PatchNameListGet, first >= 200 ? 0 : first);
}

// Opens a new wait, or restarts the one that is running, and then sends the request. The load is
// counted here already, and routingHold remembers that, so the change report that follows is not
// counted a second time.
int32_t IpcReq_PatchSelectReq(uint32_t patch)
{
    __atomic_fetch_add(&s_PatchLoadCount, 1, __ATOMIC_RELAXED);
    const uint32_t now = OS_GetTick();
    s_Wait.routingAt = now;
    s_Wait.routingHold = 1;
    // Has to be tested before pending is set below. With a wait still open at tick 1000, a new
    // selection at that tick counts as repeated, and Api_IsPatchChangeWaiting then reports no wait
    // until tick 1350.
    if (s_Wait.pending || (s_Wait.ended && now - s_Wait.lastEnd < 150)) {
        s_Wait.repeated = 1;
        s_Wait.repeatAt = now;
    }
    // The old answer bits go before the request is queued; clearing them afterwards could wipe an
    // answer to this very request.
    s_Wait.answers = 0;
    s_Wait.start = now;
    s_Wait.pending = 1;
    return Send1(IPC_CMD_PatchSelectReq, patch);
}

int32_t IpcReq_PatchNameSet(const char* name)
{
    // 32 characters and the NUL; longer names are cut.
    uint8_t p[33];
    Text(p, sizeof p, name);
    return Send(IPC_CMD_PatchNameSet, REQ, p, sizeof p);
}

int32_t IpcReq_ProgramNameSet(uint32_t program, const char* name)
{
    // The program number in 4 bytes, then a 33-byte name field.
    uint8_t p[37];
    IpcMessage_WriteU32(p, program);
    Text(p + 4, 33, name);
    return Send(IPC_CMD_ProgramNameSet, REQ, p, sizeof p);
}

int32_t IpcReq_WifiConnect(const char* network, const char* passPhrase)
{
    // Two fixed fields, 33 + 64 = 97 bytes: up to 32 characters of network name and up to 63 of
    // pass phrase. The second field starts at byte 33 whatever the length of the name.
    uint8_t p[97];
    Text(p, 33, network);
    Text(p + 33, 64, passPhrase);
    const int32_t rc = Send(IPC_CMD_WifiConnect, REQ, p, sizeof p);
    // the pass phrase does not stay on the stack
    volatile uint8_t* v = p;
    // Written through a volatile pointer because a compiler may drop an ordinary memset of a
    // buffer that is not read again.
    for (uint32_t i = 0; i < sizeof p; i++)
        v[i] = 0;
    return rc;
}

int32_t IpcReq_WifiHistoryConnect(const char* network)
{
    uint8_t p[33];
    Text(p, sizeof p, network);
    return Send(IPC_CMD_WifiHistoryConnect, REQ, p, sizeof p);
}

int32_t IpcReq_BtLocalNameSet(const char* name)
{
    uint8_t p[32];
    Text(p, sizeof p, name);
    return Send(IPC_CMD_BtLocalNameSet, REQ, p, sizeof p);
}

int32_t IpcReq_EfxListChangeReq(const uint8_t* changes, uint32_t length)
{
    uint8_t p[480] = {};
    // 476 bytes plus the length word fill the 480-byte buffer. Longer input is cut, and the length
    // word then carries the cut length.
    if (length > 476)
        length = 476;
    IpcMessage_WriteU32(p, length);
    if (changes && length)
        std::memcpy(p + 4, changes, length);
    return Send(IPC_CMD_EfxListChangeReq, REQ, p, 4 + length);
}

// Starts an effect list query: stores the filter in s_Query, so that IpcReq_EffectTypeListGet can
// page through the same selection, and asks for the number of matches. Categories beyond the
// eighth are dropped.
int32_t IpcReq_EffectTypeCountGet(const uint8_t* categories, uint32_t n, uint32_t flags)
{
    if (n > 8)
        n = 8;
    s_Query.count = static_cast<uint8_t>(n);
    s_Query.mask = 0;
    for (uint32_t i = 0; i < 8; i++) {
        s_Query.categories[i] = i < n && categories ? categories[i] : 0;
        // One bit per category: 1 and 4 give 0x12. A value of 32 or more stays in the list but
        // gets no bit, because shifting a 32-bit value that far is undefined.
        if (i < n && s_Query.categories[i] < 32)
            s_Query.mask |= 1u << s_Query.categories[i];
    }
    s_Query.flags = flags;
    s_Query.expectedPage = -1;
    // Packed without padding: count at 0, eight categories at 1, flags at 9, first index at 13,
    // edit slot at 17, 21 bytes in all.
    uint8_t p[21] = {};
    p[0] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n && categories; i++)
        p[1 + i] = categories[i];
    IpcMessage_WriteU32(p + 9, flags);
    IpcMessage_WriteU32(p + 13, 0);
    IpcMessage_WriteU32(p + 17, static_cast<uint32_t>(get_var_edit_slot()));
    return Send(IPC_CMD_EffectTypeCountGet, REQ, p, sizeof p);
}

// Takes its filter from the last IpcReq_EffectTypeCountGet, so that call has to come first. Only
// the first index and the current edit slot are new.
int32_t IpcReq_EffectTypeListGet(uint32_t first)
{
    uint8_t p[21] = {};
    p[0] = s_Query.count;
    std::memcpy(p + 1, s_Query.categories, 8);
    IpcMessage_WriteU32(p + 9, s_Query.flags);
    IpcMessage_WriteU32(p + 13, first);
    IpcMessage_WriteU32(p + 17, static_cast<uint32_t>(get_var_edit_slot()));
    return Send(IPC_CMD_EffectTypeListGet, REQ, p, sizeof p);
}

void Api_SetEffectListExpected(int32_t first)
{
    __atomic_store_n(&s_Query.expectedPage, first, __ATOMIC_RELAXED);
}

uint32_t Api_RoutingHoldMs(void)
{
    // The largest value stands for no hold at all, so a caller comparing with a time limit sees it
    // as long expired.
    if (!__atomic_load_n(&s_Wait.routingHold, __ATOMIC_RELAXED))
        return 0xFFFFFFFFu;
    return OS_GetTick() - s_Wait.routingAt;
}

void Api_ClearRoutingHold(void)
{
    __atomic_store_n(&s_Wait.routingHold, 0u, __ATOMIC_RELAXED);
}

int32_t IpcReq_RigComment(uint32_t patch, const char* text)
{
    std::memset(s_RigComment, 0, sizeof s_RigComment);
    IpcMessage_WriteU32(s_RigComment, patch);
    IpcMessage_WriteU32(s_RigComment + 4, text ? 0 : 1);
    // At most 400 characters go into a zeroed area of 404 bytes, so the text ends in a NUL even
    // when strncpy adds none.
    if (text)
        std::strncpy(reinterpret_cast<char*>(s_RigComment + 8), text, 400);
    uint8_t p[412];
    std::memcpy(p, s_RigComment, sizeof p);
    return Send(IPC_CMD_RigComment, REQ, p, sizeof p);
}

// The capture messages start with three words, and the operation is the first. The two calls that
// take a value put it in the third word and leave the second at 0.
int32_t IpcReq_NamCaptureControl(uint32_t op) { return Send3(IPC_CMD_NamCapture, op, 0, 0); }
int32_t IpcReq_NamCaptureEnter(void) { return IpcReq_NamCaptureControl(8); }
int32_t IpcReq_NamCaptureExit(void) { return IpcReq_NamCaptureControl(9); }
int32_t IpcReq_NamCaptureReady(void) { return IpcReq_NamCaptureControl(10); }
int32_t IpcReq_NamCaptureRecord(void) { return IpcReq_NamCaptureControl(3); }
int32_t IpcReq_NamCaptureUpload(void) { return IpcReq_NamCaptureControl(4); }
int32_t IpcReq_NamCaptureTonePlay(uint32_t v) { return Send3(IPC_CMD_NamCapture, 1, 0, v); }
int32_t IpcReq_NamCaptureVolume(uint32_t v) { return Send3(IPC_CMD_NamCapture, 2, 0, v); }

int32_t IpcReq_NamCaptureToneUrl(const char* url)
{
    // Without a URL nothing is sent, yet the result is 0, the same as for a queued message.
    if (!url)
        return 0;
    // Three zero words, so the operation is 0, then a 256-byte URL field at byte 12: 268 bytes,
    // with room for 255 characters.
    uint8_t p[268] = {};
    Text(p + 12, 256, url);
    return Send(IPC_CMD_NamCapture, REQ, p, sizeof p);
}

// A bad id, a null callback and a third callback for the same id are all ignored silently.
// Registrations for one id must not run at the same time: count is read and written in separate
// steps, so both could pick the same slot.
void Api_AddListener(uint32_t id, ApiListener callback)
{
    if (id > 40 || !callback)
        return;
    Listener& l = s_Listeners[id];
    const uint32_t n = __atomic_load_n(&l.count, __ATOMIC_ACQUIRE);
    if (n >= 2)
        return;
    l.cb[n] = callback;
    __atomic_store_n(&l.count, n + 1, __ATOMIC_RELEASE);  // the callback before the count
}

// Calls the callbacks in the order of registration, in the caller's own context, so a slow
// callback holds up the caller.
void Api_NotifyListeners(uint32_t id, uint32_t value)
{
    if (id > 40)
        return;
    const Listener& l = s_Listeners[id];
    const uint32_t n = __atomic_load_n(&l.count, __ATOMIC_ACQUIRE);
    for (uint32_t i = 0; i < n; i++)
        l.cb[i](id, value);
}

uint32_t Api_GetPatchLoadCount(void)
{
    return __atomic_load_n(&s_PatchLoadCount, __ATOMIC_RELAXED);
}

void Api_MarkPatchAnswer(uint32_t bit)
{
    if (bit <= 10)
        s_Wait.answers |= 1u << bit;
}

// Returns 1 while the screen data of a selected patch is still incomplete, and closes the wait
// once the answers are in or 600 ticks have passed since the selection. For one selection at tick
// 1000 with an answer missing, it returns 1 up to tick 1599 and 0 from 1600.
uint32_t Api_IsPatchChangeWaiting(void)
{
    if (!s_Wait.pending)
        return 0;
    const uint32_t now = OS_GetTick();
    if (s_Wait.repeated) {
        // For the first 350 ticks after a repeated selection this reports no wait but leaves
        // pending set. Selected again at tick 1100, it returns 0 until 1449, can return 1 from
        // 1450, and times out at 1700.
        if (now - s_Wait.repeatAt < 350)
            return 0;
        s_Wait.repeated = 0;
    }
    if (now - s_Wait.start < 600) {
        // 0x7F is answer bits 0 to 6, which are needed in every mode.
        if ((s_Wait.answers & 0x7F) != 0x7F)
            return 1;
        if (Api_GetStompMode() == 1) {
            // Stomp mode 1 also needs bits 7 to 10 (0x780) and no outstanding unit info for any of
            // the four footswitches.
            if ((s_Wait.answers & 0x780) != 0x780)
                return 1;
            for (uint8_t p : s_Wait.unitInfoPending) {
                if (p)
                    return 1;
            }
        }
    }
    // The end time starts the 150-tick window in which IpcReq_PatchSelectReq still treats a new
    // selection as repeated.
    s_Wait.pending = 0;
    s_Wait.lastEnd = now;
    s_Wait.ended = 1;
    return 0;
}

void Api_ClearStompAnswers(void)
{
    // Clears bits 7 to 10 only, so a running wait in stomp mode 1 needs those answers afresh while
    // bits 0 to 6 keep counting.
    s_Wait.answers &= ~0x780u;
}

void Api_SetUnitInfoPending(uint32_t footswitch, uint32_t pending)
{
    if (footswitch < 4)
        s_Wait.unitInfoPending[footswitch] = pending ? 1 : 0;
}

uint32_t Api_GetStompMode(void)
{
    return __atomic_load_n(&s_StompMode, __ATOMIC_RELAXED);
}

void Api_SetStompMode(uint32_t mode)
{
    __atomic_store_n(&s_StompMode, mode, __ATOMIC_RELAXED);
}

uint32_t Api_GetRigNameCount(void)
{
    return s_RigNameCount;
}

void Api_AddRigNames(uint32_t count)
{
    s_RigNameCount += count;
}

uint32_t Api_IsPatchChangeRepeated(void)
{
    // The repeated mark is dropped by Api_IsPatchChangeWaiting, so this result depends on that
    // function being polled.
    return s_Wait.pending && s_Wait.repeated ? 1 : 0;
}

void Api_SetLooperStateCallback(ApiValueCallback cb) { Keep(&s_Cb.looperState, cb); }
void Api_SetLooperFlagCallback(ApiValueCallback cb) { Keep(&s_Cb.looperFlag, cb); }
void Api_SetLooperProgressCallback(ApiValueCallback cb) { Keep(&s_Cb.looperProgress, cb); }
void Api_SetLooperCommandCallback(ApiValueCallback cb) { Keep(&s_Cb.looperCommand, cb); }
void Api_SetMasterLevelCallback(ApiPayloadCallback cb) { Keep(&s_Cb.masterLevel, cb); }
void Api_SetBpmCallback(ApiValueCallback cb) { Keep(&s_Cb.bpm, cb); }
// Unlike the setters above, this one stores null too, which removes the callback.
void Api_SetNamCaptureCallback(ApiCaptureCallback cb) { __atomic_store_n(&s_Cb.namCapture, cb, __ATOMIC_RELEASE); }
// These getters return null until a callback has been set, so check before calling. The acquire
// load pairs with the release store in the setters.
ApiValueCallback Api_LooperStateCallback(void) { return __atomic_load_n(&s_Cb.looperState, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_LooperFlagCallback(void) { return __atomic_load_n(&s_Cb.looperFlag, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_LooperProgressCallback(void) { return __atomic_load_n(&s_Cb.looperProgress, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_LooperCommandCallback(void) { return __atomic_load_n(&s_Cb.looperCommand, __ATOMIC_ACQUIRE); }
ApiPayloadCallback Api_MasterLevelCallback(void) { return __atomic_load_n(&s_Cb.masterLevel, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_BpmCallback(void) { return __atomic_load_n(&s_Cb.bpm, __ATOMIC_ACQUIRE); }
ApiCaptureCallback Api_NamCaptureCallback(void) { return __atomic_load_n(&s_Cb.namCapture, __ATOMIC_ACQUIRE); }
uint32_t Api_GetAllBypass(void) { return __atomic_load_n(&s_AllBypass, __ATOMIC_RELAXED); }
void Api_SetAllBypass(uint32_t on) { __atomic_store_n(&s_AllBypass, on, __ATOMIC_RELAXED); }
// Hands out the 512-byte buffer itself for reading and writing; callers have to stay within its
// size.
char* Api_GetUpdateText(void) { return s_UpdateText; }

const uint8_t* Api_GetUnitLoadReport(void)
{
    // Null until a first report has been stored.
    return __atomic_load_n(&s_UnitLoadValid, __ATOMIC_ACQUIRE) ? s_UnitLoad : nullptr;
}

void Api_SetUnitLoadReport(const uint8_t* report)
{
    // The source must hold at least 344 bytes. The valid flag follows the copy, so a reader that
    // sees it set for the first time finds the bytes in place.
    std::memcpy(s_UnitLoad, report, sizeof s_UnitLoad);
    __atomic_store_n(&s_UnitLoadValid, 1, __ATOMIC_RELEASE);
}

uint32_t Api_GetFwChecksum(void) { return __atomic_load_n(&s_FwChecksum, __ATOMIC_RELAXED); }
uint32_t Api_IsFwChecksumReady(void) { return __atomic_load_n(&s_FwChecksumReady, __ATOMIC_ACQUIRE); }

void Api_SetFwChecksum(uint32_t value)
{
    // The value goes in before the ready flag; a reader that sees the flag through
    // Api_IsFwChecksumReady then gets the new checksum.
    __atomic_store_n(&s_FwChecksum, value, __ATOMIC_RELAXED);
    __atomic_store_n(&s_FwChecksumReady, 1, __ATOMIC_RELEASE);
}

const ApiEffectListQuery* Api_GetEffectListQuery(void)
{
    // Points at the live query, not a copy: its contents change with the next
    // IpcReq_EffectTypeCountGet.
    return &s_Query;
}

int32_t IpcReq_MidiDataPrepare(uint32_t type, uint32_t argument)
{
    uint8_t p[8];
    IpcMessage_WriteU32(p, type);
    IpcMessage_WriteU32(p + 4, argument);
    // Built by hand because Send is tied to the UI channel, while this goes out on the MIDI
    // channel.
    const IpcMsgRef m = {IPC_MIDI_MidiDataPrepareReq, REQ, 0, sizeof p, p};
    return Ipc_Send(IPC_CH_MIDI, &m);
}

int32_t IpcReq_MidiDataApply(uint32_t kind, uint32_t argument, uint32_t size)
{
    uint8_t p[12];
    IpcMessage_WriteU32(p, kind);
    IpcMessage_WriteU32(p + 4, argument);
    IpcMessage_WriteU32(p + 8, size);
    const IpcMsgRef m = {IPC_MIDI_MidiDataApply, REQ, 0, sizeof p, p};
    return Ipc_Send(IPC_CH_MIDI, &m);
}

int32_t IpcNtf_MidiLinkBleTx(const uint8_t* bytes, uint32_t length)
{
    // The length is not checked here; Ipc_Send rejects one over kIpcMaxPayload with -2 and queues
    // nothing.
    const IpcMsgRef m = {IPC_MIDI_MidiLinkBleTx, NTF, 0, length, bytes};
    return Ipc_Send(IPC_CH_MIDI, &m);
}

void Api_CountPatchChanged(void)
{
    // A change the panel asked for was counted when it was selected, so it only uses up the hold;
    // one that arrives without a hold adds 1. One selection and its report thus raise the count by
    // one, not two.
    if (!__atomic_exchange_n(&s_Wait.routingHold, 0u, __ATOMIC_RELAXED))
        __atomic_fetch_add(&s_PatchLoadCount, 1, __ATOMIC_RELAXED);
}
