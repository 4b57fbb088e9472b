#include "panelfw/Core/ipc_req.h"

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

int32_t Send(uint32_t cmd, uint32_t kind, const void* payload, uint32_t length)
{
    const IpcMsgRef m = {cmd, kind, 0, length, static_cast<const uint8_t*>(payload)};
    return Ipc_Send(IPC_CH_UI, &m);
}

int32_t Send0(uint32_t cmd)
{
    return Send(cmd, REQ, nullptr, 0);
}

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

struct Listener {
    ApiListener cb[2];
    uint32_t count;
};

struct PatchWait {
    uint32_t pending;
    uint32_t repeated;
    uint32_t repeatAt;
    uint32_t start;
    uint32_t lastEnd;
    uint32_t ended;  // a wait has ended (lastEnd is valid)
    uint32_t answers;  // bits 0..10
    uint32_t routingHold;
    uint32_t routingAt;
    uint8_t unitInfoPending[4];  // per footswitch: its target's unit-info answer awaited
};

Listener s_Listeners[41];
uint32_t s_PatchLoadCount;
PatchWait s_Wait;
uint32_t s_RigNameCount;
uint32_t s_FwChecksumAsked;
uint32_t s_FwChecksumReady;
uint32_t s_WifiStartupQuery;
uint8_t s_RigComment[412];
uint32_t s_SceneStored;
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

template <typename T>
void Keep(T* slot, T cb)
{
    if (cb)
        __atomic_store_n(slot, cb, __ATOMIC_RELEASE);
}

}  // namespace

#define IPCREQ_SETTING(Name, set, get)                       \
    int32_t IpcReq_##Name##Set(uint32_t v) { return Send1(set, v); } \
    int32_t IpcReq_##Name##Get(void) { return Send0(get); }
IPCREQ_SETTING(MasterEqLow, 72, 73)
IPCREQ_SETTING(MasterEqLoMid, 78, 79)
IPCREQ_SETTING(MasterEqHiMid, 81, 82)
IPCREQ_SETTING(MasterEqHigh, 84, 85)
IPCREQ_SETTING(BluetoothOnf, 75, 76)
IPCREQ_SETTING(LooperTime, 96, 97)
IPCREQ_SETTING(LooperStop, 99, 100)
IPCREQ_SETTING(LooperLevel, 102, 103)
IPCREQ_SETTING(AutoSave, 111, 112)
IPCREQ_SETTING(DisplayBrightness, 114, 115)
IPCREQ_SETTING(DisplayBrightnessBattery, 117, 118)
IPCREQ_SETTING(Eco, 120, 121)
IPCREQ_SETTING(UsbPower, 123, 124)
IPCREQ_SETTING(UsbRecGain, 144, 145)
IPCREQ_SETTING(UsbMode, 147, 148)
IPCREQ_SETTING(MonitorBalance, 150, 151)
IPCREQ_SETTING(TunerOutput, 153, 154)
IPCREQ_SETTING(TunerCalib, 156, 157)
IPCREQ_SETTING(TunerType, 159, 160)
IPCREQ_SETTING(TunerFlat, 162, 163)
IPCREQ_SETTING(MidiBaseCh, 165, 166)
IPCREQ_SETTING(MidiInThru, 168, 169)
IPCREQ_SETTING(MidiPcMode, 171, 172)
IPCREQ_SETTING(MidiPcRx, 174, 175)
IPCREQ_SETTING(InstLineOutput, 180, 181)
IPCREQ_SETTING(InstLineSend, 183, 184)
IPCREQ_SETTING(InstLineReturn, 186, 187)
IPCREQ_SETTING(LedBrightnessBattery, 244, 245)
IPCREQ_SETTING(LedBrightness, 247, 248)
// The panel's own reads of the tempo and the volumes are counted first, so
// that their answers do not reach the editor as changes.
int32_t IpcReq_BpmSet(uint32_t v) { return Send1(132, v); }
int32_t IpcReq_BpmGet(void)
{
    RigSet_CountBpmRead();
    return Send0(133);
}
int32_t IpcReq_RigVolumeSet(uint32_t v) { return Send1(190, v); }
int32_t IpcReq_RigVolumeGet(void)
{
    RigSet_CountRigVolumeRead();
    return Send0(191);
}
IPCREQ_SETTING(PedalAssign, 195, 196)
IPCREQ_SETTING(RoutingAssign, 199, 200)
IPCREQ_SETTING(StompMode, 250, 251)
#undef IPCREQ_SETTING

#define IPCREQ_NONE(Name, cmd) \
    int32_t Name(void) { return Send0(cmd); }
IPCREQ_NONE(IpcReq_PwrSwShutdown, IPC_CMD_PwrSwShutdown)
IPCREQ_NONE(IpcReq_SystemVersionGet, 4)
IPCREQ_NONE(IpcReq_FsblVersionGet, 5)
IPCREQ_NONE(IpcReq_FipVersionGet, 6)
IPCREQ_NONE(IpcReq_ContentsVersionGet, 7)
IPCREQ_NONE(IpcReq_BoardIdGet, 8)
IPCREQ_NONE(IpcReq_FinishedOpening, 49)
IPCREQ_NONE(IpcReq_FactoryReset, 58)
IPCREQ_NONE(IpcReq_TestToneStart, 256)
IPCREQ_NONE(IpcReq_AutoSaveNow, 32)
IPCREQ_NONE(IpcReq_PatchEditedGet, 205)
IPCREQ_NONE(IpcReq_PatchManualStore, 206)
IPCREQ_NONE(IpcReq_RigSettingsGet, 274)
IPCREQ_NONE(IpcReq_CurrentSceneGet, 34)
IPCREQ_NONE(IpcReq_TapTempoTap, 201)
IPCREQ_NONE(IpcReq_TapTempoReset, 234)
IPCREQ_NONE(IpcReq_LooperStateGet, 216)
IPCREQ_NONE(IpcReq_WifiOn, 50)
IPCREQ_NONE(IpcReq_WifiOff, 51)
IPCREQ_NONE(IpcReq_WifiStatusGet, 55)
IPCREQ_NONE(IpcReq_OtaCheck, 211)
IPCREQ_NONE(IpcReq_OtaStart, 213)
IPCREQ_NONE(IpcReq_BtPairingStateGet, 225)
IPCREQ_NONE(IpcReq_BtPairingStart, 226)
IPCREQ_NONE(IpcReq_BtLocalNameGet, 232)
IPCREQ_NONE(IpcReq_BtStatusGet, 236)
IPCREQ_NONE(IpcReq_CloudCredentialGet, 259)
IPCREQ_NONE(IpcReq_EfxListApply, 269)
IPCREQ_NONE(IpcReq_EfxUsageReq, 271)
#undef IPCREQ_NONE

#define IPCREQ_ONE(Name, cmd, arg) \
    int32_t Name(uint32_t arg) { return Send1(cmd, arg); }
IPCREQ_ONE(IpcReq_PortOutputSet, 2, muted)
IPCREQ_ONE(IpcReq_MasterLvlSet, 3, level)
IPCREQ_ONE(IpcReq_StdLvlOutputSet, 11, level)
IPCREQ_ONE(IpcReq_StdLvlSendSet, 12, level)
IPCREQ_ONE(IpcReq_StdLvlReturnSet, 13, level)
IPCREQ_ONE(IpcReq_EffectOnOffToggle, 22, unit)
IPCREQ_ONE(IpcReq_UnitInfoGet, 25, unit)
IPCREQ_ONE(IpcReq_EffectTypeInfoGet, 59, typeId)
IPCREQ_ONE(IpcReq_EffectFswPress, 229, unit)
IPCREQ_ONE(IpcReq_EffectFswRelease, 230, unit)
IPCREQ_ONE(IpcReq_EffectImage, 255, unit)
IPCREQ_ONE(IpcReq_EffectCategoryListGet, 257, leftOut)
IPCREQ_ONE(IpcReq_PatchInit, 28, patch)
IPCREQ_ONE(IpcReq_PatchUnitListGet, 29, patch)
IPCREQ_ONE(IpcReq_PatchNameGet, 30, patch)
IPCREQ_ONE(IpcReq_PatchListGet, 65, first)
IPCREQ_ONE(IpcReq_SceneStore, 36, scene)
IPCREQ_ONE(IpcReq_SceneParamListGet, 39, unit)
IPCREQ_ONE(IpcReq_SceneSlotModeGet, 41, slot)
IPCREQ_ONE(IpcReq_OnOffAssignGet, 43, program)
IPCREQ_ONE(IpcReq_AllBypassSet, 202, on)
IPCREQ_ONE(IpcReq_StompAssignGet, 253, footswitch)
IPCREQ_ONE(IpcReq_TunerModeSet, 47, on)
IPCREQ_ONE(IpcReq_LooperControl, 215, op)
IPCREQ_ONE(IpcReq_WifiHistoryGet, 239, offset)
IPCREQ_ONE(IpcReq_IrListApply, 261, flags)
IPCREQ_ONE(IpcReq_NamListApply, 263, flags)
IPCREQ_ONE(IpcReq_DazListApply, 265, flags)
#undef IPCREQ_ONE

#define IPCREQ_TWO(Name, cmd, a, b) \
    int32_t Name(uint32_t a, uint32_t b) { return Send2(cmd, a, b); }
IPCREQ_TWO(IpcReq_EffectTypeChange, 15, unit, typeId)
IPCREQ_TWO(IpcReq_EffectParamListGet, 16, unit, index)
IPCREQ_TWO(IpcReq_EffectChainMove, 21, from, to)
IPCREQ_TWO(IpcReq_ParamValueGet, 60, unit, param)
IPCREQ_TWO(IpcReq_PatchStoreReq, 66, source, dest)
IPCREQ_TWO(IpcReq_PatchMove, 67, from, to)
IPCREQ_TWO(IpcReq_ProgramCopy, 69, from, to)
IPCREQ_TWO(IpcReq_ProgramMove, 70, from, to)
IPCREQ_TWO(IpcReq_SceneParamGet, 38, unit, scene)
IPCREQ_TWO(IpcReq_SceneSlotModeSet, 40, slot, mode)
IPCREQ_TWO(IpcReq_OnOffAssignSet, 42, scene, unit)
IPCREQ_TWO(IpcReq_OnOffAssignRemove, 44, scene, unit)
IPCREQ_TWO(IpcReq_SceneVolumeSet, 241, scene, level)
IPCREQ_TWO(IpcReq_StompAssignSet, 252, footswitch, unit)
IPCREQ_TWO(IpcReq_StompAssignClear, 254, footswitch, unit)
IPCREQ_TWO(IpcReq_EfxUsageData, 273, offset, largest)
#undef IPCREQ_TWO

int32_t IpcNtf_PwrSwShutdown(void) { return Send(IPC_CMD_PwrSwShutdown, NTF, nullptr, 0); }
int32_t IpcReq_UnitTypeGet(uint32_t unit) { return Send2(IPC_CMD_ParamCountGet, unit, 0); }
int32_t IpcReq_EffectDelete(uint32_t unit) { return Send2(20, unit, 0); }
int32_t IpcReq_SceneSelect(uint32_t scene)
{
    Ui_SetRequestedScene(static_cast<int32_t>(scene));
    return Send2(35, scene, 0);
}

int32_t Api_SelectScene(uint32_t scene)
{
    IpcReq_SceneSelect(scene);
    IpcReq_SceneParamGet(static_cast<uint32_t>(get_var_edit_slot()), scene);
    IpcReq_PatchUnitListGet(static_cast<uint32_t>(get_var_rig_number()));
    return IpcReq_OnOffAssignGet(scene);
}

int32_t IpcReq_SceneSelectStored(uint32_t scene)
{
    __atomic_store_n(&s_SceneStored, 1, __ATOMIC_RELAXED);
    Ui_SetRequestedScene(static_cast<int32_t>(scene));
    return Send2(35, scene, 1);
}

uint32_t Api_IsSceneSelectStored(void)
{
    return __atomic_load_n(&s_SceneStored, __ATOMIC_RELAXED);
}

uint32_t Api_TakeSceneSelectStored(void)
{
    return __atomic_exchange_n(&s_SceneStored, 0u, __ATOMIC_RELAXED);
}

int32_t IpcReq_SceneSlotNext(uint32_t footswitch)
{
    if (Ui_FootswitchTargetMissing(footswitch))
        return 1;
    return Send1(62, footswitch);
}

int32_t IpcReq_SceneSlotPrev(uint32_t footswitch)
{
    if (Ui_FootswitchTargetMissing(footswitch))
        return 1;
    return Send1(63, footswitch);
}
int32_t IpcReq_SceneVolumeGet(uint32_t scene)
{
    RigSet_CountSceneVolumeRead(scene);
    return Send2(242, scene, 0);
}
int32_t IpcReq_ExpPedalValue(uint32_t value) { return Send2(194, 1, value); }
int32_t IpcReq_EffectOnOffSet(uint32_t unit, uint32_t on) { return Send2(235, unit, on ? 1 : 0); }
int32_t IpcReq_ParamValueSet(uint32_t unit, uint32_t param, uint32_t value) { return Send3(18, unit, param, value); }
int32_t IpcReq_ParamValueStep(uint32_t unit, uint32_t param, int32_t steps)
{
    return Send3(19, unit, param, static_cast<uint32_t>(steps));
}
int32_t IpcReq_SceneParamSet(uint32_t unit, uint32_t scene, uint32_t preset) { return Send3(37, unit, scene, preset); }
int32_t IpcReq_PedalVolRangeSet(uint32_t minimum, uint32_t maximum) { return Send3(197, 1, minimum, maximum); }
int32_t IpcReq_PedalVolRangeGet(void) { return Send1(198, 1); }
int32_t IpcReq_UsbAudioBridgeSync(int16_t volume) { return Send1(258, static_cast<uint32_t>(static_cast<int32_t>(volume))); }
int32_t Api_OnCloudConnectOk(void) { return Send2(209, 1, 0); }
int32_t Api_OnCloudConnectCancel(void) { return Send2(209, 0, 0); }

int32_t IpcReq_FwChecksum(void)
{
    __atomic_store_n(&s_FwChecksumReady, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s_FwChecksumAsked, 1, __ATOMIC_RELAXED);
    return Send1(10, 1);
}

int32_t IpcReq_FwChecksumOnce(void)
{
    if (__atomic_exchange_n(&s_FwChecksumAsked, 1, __ATOMIC_RELAXED))
        return 0;
    return Send0(10);
}

int32_t IpcReq_WifiStatusGetAtStart(void)
{
    __atomic_store_n(&s_WifiStartupQuery, 1, __ATOMIC_RELAXED);
    return Send0(55);
}

uint32_t Api_IsWifiStartupQuery(void)
{
    return __atomic_load_n(&s_WifiStartupQuery, __ATOMIC_RELAXED);
}

int32_t IpcReq_PatchInfoGet(uint32_t relative)
{
    if (relative == 1)
        __atomic_fetch_add(&s_PatchLoadCount, 1, __ATOMIC_RELAXED);
    return Send1(31, relative);
}

int32_t IpcReq_PatchNameRead(uint32_t first)
{
    s_RigNameCount = 0;
    return IpcReq_PatchNameReadNext(first);
}

int32_t IpcReq_PatchNameReadNext(uint32_t first)
{
    return Send1(64, first >= 200 ? 0 : first);
}

int32_t IpcReq_PatchSelectReq(uint32_t patch)
{
    __atomic_fetch_add(&s_PatchLoadCount, 1, __ATOMIC_RELAXED);
    const uint32_t now = OS_GetTick();
    s_Wait.routingAt = now;
    s_Wait.routingHold = 1;
    if (s_Wait.pending || (s_Wait.ended && now - s_Wait.lastEnd < 150)) {
        s_Wait.repeated = 1;
        s_Wait.repeatAt = now;
    }
    s_Wait.answers = 0;
    s_Wait.start = now;
    s_Wait.pending = 1;
    return Send1(26, patch);
}

int32_t IpcReq_PatchNameSet(const char* name)
{
    uint8_t p[33];
    Text(p, sizeof p, name);
    return Send(68, REQ, p, sizeof p);
}

int32_t IpcReq_ProgramNameSet(uint32_t program, const char* name)
{
    uint8_t p[37];
    IpcMessage_WriteU32(p, program);
    Text(p + 4, 33, name);
    return Send(71, REQ, p, sizeof p);
}

int32_t IpcReq_WifiConnect(const char* network, const char* passPhrase)
{
    uint8_t p[97];
    Text(p, 33, network);
    Text(p + 33, 64, passPhrase);
    const int32_t rc = Send(53, REQ, p, sizeof p);
    // the pass phrase does not stay on the stack
    volatile uint8_t* v = p;
    for (uint32_t i = 0; i < sizeof p; i++)
        v[i] = 0;
    return rc;
}

int32_t IpcReq_WifiHistoryConnect(const char* network)
{
    uint8_t p[33];
    Text(p, sizeof p, network);
    return Send(240, REQ, p, sizeof p);
}

int32_t IpcReq_BtLocalNameSet(const char* name)
{
    uint8_t p[32];
    Text(p, sizeof p, name);
    return Send(231, REQ, p, sizeof p);
}

int32_t IpcReq_EfxListChangeReq(const uint8_t* changes, uint32_t length)
{
    uint8_t p[480] = {};
    if (length > 476)
        length = 476;
    IpcMessage_WriteU32(p, length);
    if (changes && length)
        std::memcpy(p + 4, changes, length);
    return Send(275, REQ, p, 4 + length);
}

int32_t IpcReq_EffectTypeCountGet(const uint8_t* categories, uint32_t n, uint32_t flags)
{
    if (n > 8)
        n = 8;
    s_Query.count = static_cast<uint8_t>(n);
    s_Query.mask = 0;
    for (uint32_t i = 0; i < 8; i++) {
        s_Query.categories[i] = i < n && categories ? categories[i] : 0;
        if (i < n && s_Query.categories[i] < 32)
            s_Query.mask |= 1u << s_Query.categories[i];
    }
    s_Query.flags = flags;
    s_Query.expectedPage = -1;
    uint8_t p[21] = {};
    p[0] = static_cast<uint8_t>(n);
    for (uint32_t i = 0; i < n && categories; i++)
        p[1 + i] = categories[i];
    IpcMessage_WriteU32(p + 9, flags);
    IpcMessage_WriteU32(p + 13, 0);
    IpcMessage_WriteU32(p + 17, static_cast<uint32_t>(get_var_edit_slot()));
    return Send(23, REQ, p, sizeof p);
}

int32_t IpcReq_EffectTypeListGet(uint32_t first)
{
    uint8_t p[21] = {};
    p[0] = s_Query.count;
    std::memcpy(p + 1, s_Query.categories, 8);
    IpcMessage_WriteU32(p + 9, s_Query.flags);
    IpcMessage_WriteU32(p + 13, first);
    IpcMessage_WriteU32(p + 17, static_cast<uint32_t>(get_var_edit_slot()));
    return Send(24, REQ, p, sizeof p);
}

void Api_SetEffectListExpected(int32_t first)
{
    __atomic_store_n(&s_Query.expectedPage, first, __ATOMIC_RELAXED);
}

uint32_t Api_RoutingHoldMs(void)
{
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
    if (text)
        std::strncpy(reinterpret_cast<char*>(s_RigComment + 8), text, 400);
    uint8_t p[412];
    std::memcpy(p, s_RigComment, sizeof p);
    return Send(278, REQ, p, sizeof p);
}

int32_t IpcReq_NamCaptureControl(uint32_t op) { return Send3(268, op, 0, 0); }
int32_t IpcReq_NamCaptureEnter(void) { return IpcReq_NamCaptureControl(8); }
int32_t IpcReq_NamCaptureExit(void) { return IpcReq_NamCaptureControl(9); }
int32_t IpcReq_NamCaptureReady(void) { return IpcReq_NamCaptureControl(10); }
int32_t IpcReq_NamCaptureRecord(void) { return IpcReq_NamCaptureControl(3); }
int32_t IpcReq_NamCaptureUpload(void) { return IpcReq_NamCaptureControl(4); }
int32_t IpcReq_NamCaptureTonePlay(uint32_t v) { return Send3(268, 1, 0, v); }
int32_t IpcReq_NamCaptureVolume(uint32_t v) { return Send3(268, 2, 0, v); }

int32_t IpcReq_NamCaptureToneUrl(const char* url)
{
    if (!url)
        return 0;
    uint8_t p[268] = {};
    Text(p + 12, 256, url);
    return Send(268, REQ, p, sizeof p);
}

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

uint32_t Api_IsPatchChangeWaiting(void)
{
    if (!s_Wait.pending)
        return 0;
    const uint32_t now = OS_GetTick();
    if (s_Wait.repeated) {
        if (now - s_Wait.repeatAt < 350)
            return 0;
        s_Wait.repeated = 0;
    }
    if (now - s_Wait.start < 600) {
        if ((s_Wait.answers & 0x7F) != 0x7F)
            return 1;
        if (Api_GetStompMode() == 1) {
            if ((s_Wait.answers & 0x780) != 0x780)
                return 1;
            for (uint8_t p : s_Wait.unitInfoPending) {
                if (p)
                    return 1;
            }
        }
    }
    s_Wait.pending = 0;
    s_Wait.lastEnd = now;
    s_Wait.ended = 1;
    return 0;
}

void Api_ClearStompAnswers(void)
{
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
    return s_Wait.pending && s_Wait.repeated ? 1 : 0;
}

void Api_SetLooperStateCallback(ApiValueCallback cb) { Keep(&s_Cb.looperState, cb); }
void Api_SetLooperFlagCallback(ApiValueCallback cb) { Keep(&s_Cb.looperFlag, cb); }
void Api_SetLooperProgressCallback(ApiValueCallback cb) { Keep(&s_Cb.looperProgress, cb); }
void Api_SetLooperCommandCallback(ApiValueCallback cb) { Keep(&s_Cb.looperCommand, cb); }
void Api_SetMasterLevelCallback(ApiPayloadCallback cb) { Keep(&s_Cb.masterLevel, cb); }
void Api_SetBpmCallback(ApiValueCallback cb) { Keep(&s_Cb.bpm, cb); }
void Api_SetNamCaptureCallback(ApiCaptureCallback cb) { __atomic_store_n(&s_Cb.namCapture, cb, __ATOMIC_RELEASE); }
ApiValueCallback Api_LooperStateCallback(void) { return __atomic_load_n(&s_Cb.looperState, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_LooperFlagCallback(void) { return __atomic_load_n(&s_Cb.looperFlag, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_LooperProgressCallback(void) { return __atomic_load_n(&s_Cb.looperProgress, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_LooperCommandCallback(void) { return __atomic_load_n(&s_Cb.looperCommand, __ATOMIC_ACQUIRE); }
ApiPayloadCallback Api_MasterLevelCallback(void) { return __atomic_load_n(&s_Cb.masterLevel, __ATOMIC_ACQUIRE); }
ApiValueCallback Api_BpmCallback(void) { return __atomic_load_n(&s_Cb.bpm, __ATOMIC_ACQUIRE); }
ApiCaptureCallback Api_NamCaptureCallback(void) { return __atomic_load_n(&s_Cb.namCapture, __ATOMIC_ACQUIRE); }
uint32_t Api_GetAllBypass(void) { return __atomic_load_n(&s_AllBypass, __ATOMIC_RELAXED); }
void Api_SetAllBypass(uint32_t on) { __atomic_store_n(&s_AllBypass, on, __ATOMIC_RELAXED); }
char* Api_GetUpdateText(void) { return s_UpdateText; }

const uint8_t* Api_GetUnitLoadReport(void)
{
    return __atomic_load_n(&s_UnitLoadValid, __ATOMIC_ACQUIRE) ? s_UnitLoad : nullptr;
}

void Api_SetUnitLoadReport(const uint8_t* report)
{
    std::memcpy(s_UnitLoad, report, sizeof s_UnitLoad);
    __atomic_store_n(&s_UnitLoadValid, 1, __ATOMIC_RELEASE);
}

uint32_t Api_GetFwChecksum(void) { return __atomic_load_n(&s_FwChecksum, __ATOMIC_RELAXED); }
uint32_t Api_IsFwChecksumReady(void) { return __atomic_load_n(&s_FwChecksumReady, __ATOMIC_ACQUIRE); }

void Api_SetFwChecksum(uint32_t value)
{
    __atomic_store_n(&s_FwChecksum, value, __ATOMIC_RELAXED);
    __atomic_store_n(&s_FwChecksumReady, 1, __ATOMIC_RELEASE);
}

const ApiEffectListQuery* Api_GetEffectListQuery(void)
{
    return &s_Query;
}

int32_t IpcReq_MidiDataPrepare(uint32_t type, uint32_t argument)
{
    uint8_t p[8];
    IpcMessage_WriteU32(p, type);
    IpcMessage_WriteU32(p + 4, argument);
    const IpcMsgRef m = {5, REQ, 0, sizeof p, p};
    return Ipc_Send(IPC_CH_MIDI, &m);
}

int32_t IpcReq_MidiDataApply(uint32_t kind, uint32_t argument, uint32_t size)
{
    uint8_t p[12];
    IpcMessage_WriteU32(p, kind);
    IpcMessage_WriteU32(p + 4, argument);
    IpcMessage_WriteU32(p + 8, size);
    const IpcMsgRef m = {7, REQ, 0, sizeof p, p};
    return Ipc_Send(IPC_CH_MIDI, &m);
}

int32_t IpcNtf_MidiLinkBleTx(const uint8_t* bytes, uint32_t length)
{
    const IpcMsgRef m = {2, NTF, 0, length, bytes};
    return Ipc_Send(IPC_CH_MIDI, &m);
}

void Api_CountPatchChanged(void)
{
    if (!__atomic_exchange_n(&s_Wait.routingHold, 0u, __ATOMIC_RELAXED))
        __atomic_fetch_add(&s_PatchLoadCount, 1, __ATOMIC_RELAXED);
}
