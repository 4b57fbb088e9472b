#pragma once
// The OTA image apply: the body of a verified-while-streaming firmware
// container (a KimgImage: a 128-byte table, then TF-A, FIP, boot and root file
// systems and user files) written to the inactive bank while it downloads,
// activated only after the download task has verified the container's
// signature. The TF-A, which is not banked, and the user files wait in
// staging files until then. Log lines begin "[OtaApply] ".
#include <cstddef>
#include <cstdint>

using OtaApplyResultCb = void (*)(int ok, const char* version, void* cookie);
using OtaApplyProgressCb = void (*)(std::size_t offset, std::size_t body_size, void* cookie);

// Resets, registers with the OTA download (first block 128 bytes) and ignores
// SIGPIPE (a writer tool that ends early fails the write instead). Returns 0.
int OtaApply_Init(void);
void OtaApply_SetResultCallback(OtaApplyResultCb cb, void* cookie);
void OtaApply_SetProgressCallback(OtaApplyProgressCb cb, void* cookie);
// The download's start: body size and the container header's version text. Returns 0.
int OtaApply_Start(std::size_t body_size, const char* version);
// The next block of the body, in order (offset: its body offset). 0 to go on
// (*wanted: the size of the next block the apply would like, 0 for any), -1 to abort.
int OtaApply_Feed(const uint8_t* data, std::size_t length, std::size_t offset, std::size_t body_size,
                  std::size_t* wanted);
// The download's end: result 0 when the container was verified, else its failure code.
void OtaApply_Finish(int result, const char* version);
// Back to idle: staged files removed, open writers closed (callbacks kept).
void OtaApply_Reset(void);
// 0 idle, 1 header, 2 entry data, 3 userfs head, 4 userfs record, 5 userfs data, 6 done, 7 failed.
int OtaApply_State(void);
