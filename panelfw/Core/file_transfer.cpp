/*
 * Sends file requests over IPC_CH_FILE and blocks the calling task until the answer or the
 * timeout. The wrappers lay out the request bytes; FileTransfer_Call notes the operation in
 * pendingOp, sends, and waits on the semaphore that FileTransfer_OnResponse gives once it has
 * copied the matching answer. All calls share s_Ft, so two tasks must not call at the same time.
 * FileTransfer_ClientInit comes first, as it creates the semaphore and registers the handler.
 */
#include "panelfw/Core/file_transfer.h"

#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"

#include <cstring>

namespace {

struct FileTransferClient {
    SemaphoreHandle_t sem;
    // 0 while no call is waiting, so 0 cannot serve as an operation number.
    uint32_t pendingOp;
    uint32_t rxLength;
    uint8_t rxData[kIpcMaxPayload];
};

FileTransferClient s_Ft;

// A path request: the text (at most 255 characters) and its NUL in 256 bytes.
uint32_t PathCall(uint32_t op, const char* path, void* out, uint32_t outSize)
{
    uint8_t req[256] = {};
    if (path)
        std::strncpy(reinterpret_cast<char*>(req), path, 255);
    return FileTransfer_Call(op, req, sizeof req, out, outSize);
}

uint32_t HandleCall(uint32_t op, uint32_t handle, uint32_t count, void* out4)
{
    uint8_t req[8];
    IpcMessage_WriteU32(req, handle);
    IpcMessage_WriteU32(req + 4, count);
    return FileTransfer_Call(op, req, sizeof req, out4, 4);
}

}  // namespace

void FileTransfer_ClientInit(void)
{
    OS_SemCreate(&s_Ft.sem, 0);
    Ipc_SetChannelHandler(IPC_CH_FILE, FileTransfer_OnResponse);
}

uint32_t FileTransfer_Call(uint32_t op, const void* payload, uint32_t length, void* out, uint32_t outSize)
{
    while (OS_SemTryTake(s_Ft.sem) == kOsOk) {
        // a late answer of an earlier call is forgotten
    }
    // Set before the send, because the answer may arrive before Ipc_Send returns and would be
    // dropped if it did not match.
    __atomic_store_n(&s_Ft.pendingOp, op, __ATOMIC_RELEASE);
    s_Ft.rxLength = 0;
    const IpcMsgRef req = {op, REQ, 0, payload ? length : 0, static_cast<const uint8_t*>(payload)};
    if (Ipc_Send(IPC_CH_FILE, &req) != 0) {
        __atomic_store_n(&s_Ft.pendingOp, 0, __ATOMIC_RELEASE);
        return 0;
    }
    const int32_t rc = OS_SemTake(s_Ft.sem, kFileTransferTimeoutMs);
    // Cleared after a timeout as well, so a late answer no longer matches.
    __atomic_store_n(&s_Ft.pendingOp, 0, __ATOMIC_RELEASE);
    if (rc != kOsOk) {
        Log_Print(0, "[FileTransfer] RES timeout cmd=%lu", static_cast<unsigned long>(op));
        return 0;
    }
    if (out && outSize) {
        // A short answer still counts as success: with outSize 8 and 4 bytes received, n is 4 and
        // the last 4 bytes of out stay as they were.
        const uint32_t n = outSize < s_Ft.rxLength ? outSize : s_Ft.rxLength;
        std::memcpy(out, s_Ft.rxData, n);
    }
    return 1;
}

void FileTransfer_OnResponse(const IpcMsgRef* ref, const uint8_t*, uint32_t)
{
    // cmd 0 needs its own test, since it would match the idle pendingOp.
    if (!ref || ref->kind != RES || ref->cmd == 0 || ref->cmd != __atomic_load_n(&s_Ft.pendingOp, __ATOMIC_ACQUIRE))
        return;
    const uint32_t n = ref->payload ? (ref->length > kIpcMaxPayload ? kIpcMaxPayload : ref->length) : 0;
    if (n)
        std::memcpy(s_Ft.rxData, ref->payload, n);
    s_Ft.rxLength = n;
    // Given last, so the waiting call finds data and length complete.
    OS_SemGive(s_Ft.sem);
}

uint32_t FileTransfer_Open(const char* path, uint32_t mode, void* out8)
{
    // 4 bytes of mode, then 256 for the path; at most 255 are copied, so the last byte stays 0.
    uint8_t req[260] = {};
    IpcMessage_WriteU32(req, mode);
    if (path)
        std::strncpy(reinterpret_cast<char*>(req + 4), path, 255);
    return FileTransfer_Call(FT_OP_Open, req, sizeof req, out8, 8);
}

uint32_t FileTransfer_Close(uint32_t handle)
{
    uint8_t req[4];
    IpcMessage_WriteU32(req, handle);
    return FileTransfer_Call(FT_OP_Close, req, sizeof req, nullptr, 0);
}

uint32_t FileTransfer_Read(uint32_t handle, uint32_t count, void* out4)
{
    return HandleCall(FT_OP_Read, handle, count, out4);
}

uint32_t FileTransfer_Write(uint32_t handle, uint32_t count, void* out4)
{
    return HandleCall(FT_OP_Write, handle, count, out4);
}

uint32_t FileTransfer_Unlink(const char* path, void* out4)
{
    return PathCall(FT_OP_Unlink, path, out4, 4);
}

uint32_t FileTransfer_FindFirst(const char* pattern, void* out268)
{
    return PathCall(FT_OP_FindFirst, pattern, out268, 268);
}

uint32_t FileTransfer_FindNext(void* out268)
{
    return FileTransfer_Call(FT_OP_FindNext, nullptr, 0, out268, 268);
}

uint32_t FileTransfer_FindClose(void)
{
    return FileTransfer_Call(FT_OP_FindClose, nullptr, 0, nullptr, 0);
}

uint32_t FileTransfer_FileLength(const char* path, void* out8)
{
    return PathCall(FT_OP_FileLength, path, out8, 8);
}

uint32_t FileTransfer_DiskFree(void* out8)
{
    return FileTransfer_Call(FT_OP_DiskFree, nullptr, 0, out8, 8);
}

uint32_t FileTransfer_Abort(void)
{
    return FileTransfer_Call(FT_OP_Abort, nullptr, 0, nullptr, 0);
}
