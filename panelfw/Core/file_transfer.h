#pragma once
// The channel-3 file-transfer client: one operation at a time, each a request
// answered within 3000 ms by the response of the same operation, whose
// payload (at most 480 bytes) is copied to the caller. File data itself lies
// in the FileTransferWindow.
#include "common/formats/file_transfer_window.h"
#include "panelfw/Core/ipc.h"

#include <cstdint>

constexpr uint32_t kFileTransferTimeoutMs = 3000;

void FileTransfer_ClientInit(void);
// 1 when the response came in time (its payload copied, at most outSize), else 0.
uint32_t FileTransfer_Call(uint32_t op, const void* payload, uint32_t length, void* out, uint32_t outSize);
void FileTransfer_OnResponse(const IpcMsgRef* ref, const uint8_t* payload, uint32_t length);

uint32_t FileTransfer_Open(const char* path, uint32_t mode, void* out8);
uint32_t FileTransfer_Close(uint32_t handle);
uint32_t FileTransfer_Read(uint32_t handle, uint32_t count, void* out4);
uint32_t FileTransfer_Write(uint32_t handle, uint32_t count, void* out4);
uint32_t FileTransfer_Unlink(const char* path, void* out4);
uint32_t FileTransfer_FindFirst(const char* pattern, void* out268);
uint32_t FileTransfer_FindNext(void* out268);
uint32_t FileTransfer_FindClose(void);
uint32_t FileTransfer_FileLength(const char* path, void* out8);
uint32_t FileTransfer_DiskFree(void* out8);
uint32_t FileTransfer_Abort(void);
