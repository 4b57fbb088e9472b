// System and power commands of channel 2.
#include "fxcore/link/api/system/ipc_sys.h"

#include "common/app_event.h"
#include "fxcore/core/base/board.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/boot/fw_checksum.h"
#include "fxcore/core/boot/rom_check.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/link/api/settings/api_board.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/settings/api_settings.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// Handles the system commands: some post an event and leave the work to the queue's reader, others
// read or set state directly, and the queries reply under the request's own command number. The
// flag here is the only state kept: the panel's notification sets it and API_Ipc_WaitPanelShutdown
// polls it. It is atomic so that the two can be on different threads.
static std::atomic<int> s_PanelShutdownDone{0};

void IpcSys_PwrSwShutdownReq(const IpcMessage*)
{
    AppEvent ev = AppEvent_Make(EV_SYS_POWER_PWRSWSHUTDOWN, 0, 0);
    EventQueue_Post(&ev);
}

void IpcSys_PwrSwShutdownNtf(const IpcMessage*)
{
    s_PanelShutdownDone.store(1);
}

void IpcSys_PortOutputSet(const IpcMessage* message)
{
    API_OutputMuteLineSet(IpcMessage_ReadU32(message->data));
}

int IpcSys_IsPanelShutdownDone(void)
{
    return s_PanelShutdownDone.load();
}

// RES with the version text and its NUL.
static void s_ReplyVersion(const IpcMessage* req, int kind)
{
    const char* text = System_GetVersion(kind);
    // Counts the NUL. A text too long for one payload is cut to fit, and the last byte is then
    // overwritten to terminate it again.
    std::size_t n = std::strlen(text) + 1;
    if (n > kIpcMaxPayload)
        n = kIpcMaxPayload;
    char buf[kIpcMaxPayload];
    std::memcpy(buf, text, n);
    buf[n - 1] = '\0';
    API_Ipc_SendRes(req->cmd, 0, buf, static_cast<uint32_t>(n));
}

// The version kinds do not follow the command numbers: commands 4, 5, 6 and 7 ask for kinds 2, 0,
// 1 and 3.
void IpcSys_SystemVersionGet(const IpcMessage* message)
{
    s_ReplyVersion(message, 2);
}

void IpcSys_FsblVersionGet(const IpcMessage* message)
{
    s_ReplyVersion(message, 0);
}

void IpcSys_FipVersionGet(const IpcMessage* message)
{
    s_ReplyVersion(message, 1);
}

void IpcSys_ContentsVersionGet(const IpcMessage* message)
{
    s_ReplyVersion(message, 3);
}

void IpcSys_BoardIdGet(const IpcMessage* message)
{
    const uint8_t id = System_GetPcbId();
    API_Ipc_SendRes(message->cmd, 0, &id, 1);
}

void IpcSys_BoardRevGet(const IpcMessage* message)
{
    const uint8_t rev = System_GetBoardRev();
    API_Ipc_SendRes(message->cmd, 0, &rev, 1);
}

void IpcSys_FinishedOpening(const IpcMessage*)
{
    System_SetOpeningFinished();
}

void IpcSys_FwChecksum(const IpcMessage* message)
{
    // The word is optional: without it, or with 0, the checksum state is left alone. The reset has
    // to come before the start below to affect this request.
    if (message->length >= 4 && message->data && IpcMessage_ReadU32(message->data) != 0)
        FwChecksum_Reset();
    // Starts at 0 so that the reply's second word is defined even if no value is written; the
    // first word tells whether it is ready.
    uint32_t value = 0;
    const int ready = FwChecksum_Start(&value);
    uint8_t payload[8];
    IpcMessage_WriteU32(payload, static_cast<uint32_t>(ready));
    IpcMessage_WriteU32(payload + 4, value);
    API_Ipc_SendRes(message->cmd, 0, payload, sizeof payload);
}

void IpcSys_ClockTimeGet(const IpcMessage* message)
{
    RomCheckStamp now;
    RomCheck_Now(&now);
    char text[16];
    // The remainders hold each field to two digits, so 7:05:09 gives "07:05:09": 8 characters and
    // the NUL make the 9 bytes sent.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100);
    API_Ipc_SendRes(message->cmd, 0, text, 9);
}

void IpcSys_UsbPlayVolumeSet(const IpcMessage* message)
{
    const uint32_t word = IpcMessage_ReadU32(message->data);
    // The low half is taken as signed: 0xFF00 becomes -256, which is -1 dB in steps of 1/256 dB.
    Engine_SetUsbPlayGain(static_cast<int16_t>(word & 0xFFFF));
}

void IpcSys_NandErase(const IpcMessage*)
{
    std::printf("NAND Erase is disabled.\n");
}

void IpcSys_FactoryReset(const IpcMessage*)
{
    const AppEvent ev = AppEvent_Make(EV_SYS_UIEV_FACTORYRESET, 0, 0);
    EventQueue_Post(&ev);
}

void IpcSys_MasterGainUnity(const IpcMessage*)
{
    API_MasterGainUnity();
}
