// fxcore's answers about the link, start-up, versions and the board; the
// setting, tempo, bypass, tuner, looper, level, Bluetooth and capture
// notifications.
#include "panelfw/Core/reply/reply.h"

#include "common/formats/ipc_cmd.h"
#include "panelfw/Core/api.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/midi/midi_port.h"
#include "panelfw/Core/midi/rig_set.h"

#include <cstring>

namespace {

// Shared by the four version answers. It always reports a text: a null, empty or failed answer, or
// one whose text is empty, shows as "---".
void Version(const IpcMsgRef* r, uint32_t which)
{
    char text[64] = "---";
    // Tested here instead of with Reply_Ok and a return, so that a failure still reaches the
    // screen. Only the low 16 bits of the status count as an error.
    if (r && r->payload && r->length > 0 && (r->status & 0xFFFF) == 0)
        Reply_Text(r, 0, r->length, text, sizeof text, false);
    if (!text[0])
        std::strcpy(text, "---");
    GuiLock_Call([&] { Ui_VersionAnswer(which, text); });
    if (which == 0) {
        // The ports that answer the identity request.
        MidiPort_SetVersion(MidiUsb_Port(), text);
        MidiPort_SetVersion(MidiBle_Port(), text);
    }
}

// Hands the first word to the callback given by the wrapper; without a callback the answer is
// dropped.
void Looper(const IpcMsgRef* r, ApiValueCallback cb)
{
    if (Reply_Ok(r, 4) && cb)
        cb(Reply_Word(r, 0));
}

}  // namespace

// The payload is not looked at. The initial state is requested only if Api_OnStartupDone returns
// non-zero.
void ApiNtf_StartupDone(const IpcMsgRef*)
{
    if (Api_OnStartupDone())
        Ui_RequestInitialState();
}

void ApiRes_BoardId(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 1))
        return;
    GuiLock_Call([r] {
        Ui_BoardIdAnswer(r->payload[0]);
    });
}

void ApiRes_FwChecksum(const IpcMsgRef* r)
{
    // In a RES message a zero in word 0 means there is no checksum to take. Messages of another
    // kind are accepted whatever word 0 holds.
    if (!Reply_Ok(r, 8) || (r->kind == RES && Reply_Word(r, 0) == 0))
        return;
    Api_SetFwChecksum(Reply_Word(r, 1));
    GuiLock_Call([] { Ui_BoardIdTextRefresh(); });
}

// A failed answer or an empty text leaves the dashes, so the screen is updated either way.
void ApiRes_RomCheckTime(const IpcMsgRef* r)
{
    char text[16] = "--:--:--";
    if (Reply_Ok(r, 1))
        Reply_Text(r, 0, 15, text, sizeof text, false);
    if (!text[0])
        std::strcpy(text, "--:--:--");
    GuiLock_Call([&] { Ui_RomCheckTimeAnswer(text); });
}

void ApiRes_NandErase(const IpcMsgRef* r)
{
    Log_Print(0, "[API] NandErase status=%lu", static_cast<unsigned long>(r ? r->status : 0));
}

// Finds the listener id by looking up the command in kReplySettings. The first matching row wins,
// and a command without a row is dropped.
void ApiNtf_SettingChanged(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    for (const ReplySetting& s : kReplySettings) {
        if (s.cmd == r->cmd)
            return Api_NotifyListeners(s.id, Reply_Word(r, 0));
    }
}

void ApiNtf_Bpm(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    // The callback is optional, but the tempo goes out over RigSet in either case.
    if (Api_BpmCallback())
        Api_BpmCallback()(Reply_Word(r, 0));
    RigSet_TxBpm(Reply_Word(r, 0));
}

void ApiNtf_AllBypass(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 4))
        return;
    const uint32_t on = Reply_Word(r, 0);
    // Stored before the overlay is handled. UI mode 17 suppresses only the opening of the overlay;
    // closing works in every mode.
    Api_SetAllBypass(on);
    if (on == 0)
        Ui_CloseAllBypassOverlay(0);
    else if (get_var_ui_mode() != 17)
        Ui_ShowAllBypassOverlay(0);
}

void ApiNtf_TunerResult(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 16))
        return;
    GuiLock_Call([r] { Ui_TunerAnswer(Reply_Word(r, 0), Reply_Word(r, 1), static_cast<int32_t>(Reply_Word(r, 3))); });
}

void ApiNtf_MasterLevel(const IpcMsgRef* r)
{
    if (!Reply_Ok(r, 12) || !Api_MasterLevelCallback())
        return;
    // The callback gets a copy, so the payload stays unchanged when byte 11 is zeroed. That byte
    // exists because at least 12 were required; r->length must not exceed kIpcMaxPayload.
    uint8_t copy[kIpcMaxPayload];
    std::memcpy(copy, r->payload, r->length);
    copy[11] = 0;
    Api_MasterLevelCallback()(copy);
}

void ApiNtf_BtOnResult(const IpcMsgRef* r)
{
    // A missing or short payload is reported as 1, so the Bluetooth side still gets a result.
    Bt_OnEnableResult(r && r->payload && r->length >= 4 ? Reply_Word(r, 0) : 1);
}

void ApiNtf_BusyEnd(const IpcMsgRef*)
{
    GuiLock_Call([] { Ui_BusyOverlayEnd(1); });
}

void ApiNtf_BtLocalName(const IpcMsgRef* r)
{
    // Room for 32 characters and the terminator. With fewer than 32 bytes the empty name is passed
    // on.
    char name[33] = "";
    if (r && r->payload && r->length >= 32)
        Reply_Text(r, 0, 32, name, sizeof name, false);
    Bt_OnLocalName(name);
}

void ApiNtf_BtStatus(const IpcMsgRef* r)
{
    // Starts as zeros, which are what Bt_OnStatus receives if the payload is missing or shorter
    // than 12 bytes.
    uint8_t s[12] = {};
    if (r && r->payload && r->length >= 12)
        std::memcpy(s, r->payload, 12);
    Bt_OnStatus(s);
}

void ApiNtf_FactoryResetDone(const IpcMsgRef*)
{
    FactoryReset_OnDone();
}

void ApiNtf_NamCapture(const IpcMsgRef* r)
{
    // All three words are covered by the 12-byte check, and nothing happens while no callback is
    // set.
    if (Reply_Ok(r, 12) && Api_NamCaptureCallback())
        Api_NamCaptureCallback()(Reply_Word(r, 0), Reply_Word(r, 1), Reply_Word(r, 2));
}

void ApiNtf_EffectListChanged(const IpcMsgRef*)
{
    Log_Print(0, "[API] effect list changed");
}

// The second argument picks the version shown; 0, the system version, is also the one given to
// both MIDI ports.
void ApiRes_SystemVersion(const IpcMsgRef* r) { Version(r, 0); }
void ApiRes_FsblVersion(const IpcMsgRef* r) { Version(r, 1); }
void ApiRes_FipVersion(const IpcMsgRef* r) { Version(r, 2); }
void ApiRes_ContentsVersion(const IpcMsgRef* r) { Version(r, 3); }
void ApiNtf_LooperState(const IpcMsgRef* r) { Looper(r, Api_LooperStateCallback()); }
void ApiNtf_LooperFlag(const IpcMsgRef* r) { Looper(r, Api_LooperFlagCallback()); }
void ApiNtf_LooperProgress(const IpcMsgRef* r) { Looper(r, Api_LooperProgressCallback()); }
void ApiNtf_LooperCommand(const IpcMsgRef* r) { Looper(r, Api_LooperCommandCallback()); }
