// Cloud consent, credential and update commands of channel 2.
#include "fxcore/link/api/net/ipc_cloud.h"

#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/audio/thread/audio_thread.h"
#include "fxcore/link/api/net/api_cloud.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/link/ipc/ipc_req.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Runs the cloud consent and the update over channel 2. A check reports the pending offer; a start
// takes that offer, gives consent, sends the request and, once it is sent, stops audio and
// Bluetooth. Progress and the result then come in through the two registered listeners. A shared
// flag tells the result handler whether there is something to bring back after a failure.
constexpr uint32_t kOtaCheckBytes = 480;
// Set when an update start stopped audio and Bluetooth; a failure brings them back.
std::atomic<bool> s_StoppedForOta{false};

void s_CheckResult(uint32_t status, const uint8_t* offer)
{
    uint8_t p[kOtaCheckBytes] = {};
    IpcMessage_WriteU32(p, status);
    // The offer is copied only with status 1, so the other answers carry zeros after the status.
    if (status == 1 && offer)
        std::memcpy(p + 4, offer, kOtaOfferBytes);
    API_Ipc_SendNtf(IPC_CMD_OtaCheckResult, p, sizeof p);
}

// Phase 0 is sent while the update runs, 3 after success and 4 after failure.
void s_Progress(uint32_t percent, uint32_t phase)
{
    uint8_t p[8];
    IpcMessage_WriteU32(p, percent);
    IpcMessage_WriteU32(p + 4, phase);
    API_Ipc_SendNtf(IPC_CMD_OtaProgress, p, sizeof p);
}

// The version text of an offer (at most 7 characters).
void s_Version(const uint8_t* offer, char out[8])
{
    std::memcpy(out, offer, 7);
    out[7] = '\0';
}

}  // namespace

void IpcCloud_ConfirmRequest(const IpcMessage*)
{
    const AppEvent ev = AppEvent_Make(EV_SYS_UIEV_CLOUDCONFIRM, 0, 0);
    EventQueue_Post(&ev);
}

void IpcCloud_ConnectAnswer(const IpcMessage* message)
{
    // A missing answer word counts as a refusal, the same as 0.
    if (!ipc_req::Has(message, 4) || ipc_req::Word(message, 0) == 0) {
        std::printf("[API_Ipc] Cloud confirm cancelled\n");
        return;
    }
    API_CloudConfirmAccept();
}

void IpcCloud_CredentialGet(const IpcMessage* message)
{
    ipc_req::ReplyWords(message->cmd, 0, {API_LuCloud_HasCredential()});
}

void IpcCloud_OtaCheck(const IpcMessage*)
{
    uint8_t offer[kOtaOfferBytes];
    const int pending = API_Ipc_GetPendingOta(offer);
    // The link is tested first, so a pending offer is answered with 2 while the cloud is not
    // connected.
    if (!API_LuCloud_IsConnected()) {
        std::printf("[API_Ipc] OTA check: cloud not connected\n");
        s_CheckResult(2, nullptr);
    } else if (pending) {
        char version[8];
        s_Version(offer, version);
        std::printf("[API_Ipc] OTA check: %s available\n", version);
        s_CheckResult(1, offer);
    } else {
        std::printf("[API_Ipc] OTA check: no update available\n");
        s_CheckResult(0, nullptr);
    }
}

void IpcCloud_OtaStart(const IpcMessage*)
{
    uint8_t offer[kOtaOfferBytes];
    // The offer's bytes are used only when one is pending; otherwise the answer is the check
    // result with status 0.
    if (!API_Ipc_GetPendingOta(offer)) {
        std::printf("[API_Ipc] OTA start requested but no update available\n");
        s_CheckResult(0, nullptr);
        return;
    }
    char version[8];
    s_Version(offer, version);
    std::printf("[API_Ipc] OTA confirmed: %s\n", version);
    API_LuCloud_ConsentGiven();
    // The request goes first: audio and Bluetooth stop only for an update
    // that the cloud was asked for.
    std::printf("[API_Ipc] OTA start requested: %s\n", version);
    if (API_LuCloud_RequestOta(version) != 0) {
        std::printf("[API_Ipc] API_LuCloud_RequestOta failed\n");
        // A request that could not be sent is shown as a finished failure. Audio and Bluetooth are
        // still running, so nothing needs restoring.
        s_Progress(100, 4);
    } else {
        // Lets IpcCloud_OtaResult know that a failure must undo the two stops below.
        s_StoppedForOta.store(true);
        AudioProcess_Stop();
        API_BleStop();
    }
    // The offer is used up on both outcomes; another start needs a new one.
    API_Ipc_ClearPendingOta();
}

void IpcCloud_OtaProgress(std::size_t done, std::size_t total, void*)
{
    // Widened before multiplying, since 50,000,000 bytes times 100 exceeds 32 bits. 30 of 40 gives
    // 75, and an unknown total of 0 gives 0.
    const uint64_t percent = total ? static_cast<uint64_t>(done) * 100u / total : 0u;
    s_Progress(static_cast<uint32_t>(percent), 0);
}

void IpcCloud_OtaResult(int ok, const char*, void*)
{
    s_Progress(100, ok ? 3 : 4);
    // The exchange clears the flag as it reads it, so one start is undone at most once. A success
    // leaves audio and Bluetooth stopped.
    if (!ok && s_StoppedForOta.exchange(false)) {
        if (AudioThread_Restart() != 0)
            std::printf("[API_Ipc] Audio could not be restarted after the failed update\n");
        // Follows the stored setting, so Bluetooth stays off if it was switched off there.
        API_BleSetEnable();
    }
}

void IpcCloud_RegisterListeners(void)
{
    // The handlers ignore their cookies, hence the null ones.
    API_LuCloud_SetOtaProgressCallback(IpcCloud_OtaProgress, nullptr);
    API_LuCloud_SetOtaResultCallback(IpcCloud_OtaResult, nullptr);
}
