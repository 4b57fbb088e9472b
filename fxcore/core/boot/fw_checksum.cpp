/*
 * Runs the firmware self-check in the background and keeps its checksum for callers that poll. A
 * start moves the state from idle to running and creates the thread, which stores the value, sets
 * ready and then notifies the panel. State and value change together under one lock, and a ready
 * result stays until a reset.
 */
#include "fxcore/core/boot/fw_checksum.h"
#include "common/formats/ipc_message.h"
#include "fxcore/core/base/notify.h"

#include "common/formats/ipc_cmd.h"
#include "fxcore/core/boot/rom_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
enum State { kIdle = 0, kRunning = 1, kReady = 2 };
constexpr uint32_t kCmdFwChecksum = IPC_CMD_FwChecksum;

std::mutex s_Lock;
State s_State = kIdle;
uint32_t s_Value = 0;
}  // namespace

void* FwChecksum_Thread(void*)
{
    // On Linux a thread id passed to setpriority lowers just that thread, so the rest of the
    // process keeps its priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 15);
    RomCheckResult r;
    RomCheck_Run(&r);
    RomCheck_Report(&r);
    // The checksum text is hexadecimal. Without a valid one the value is 0, and the run still ends
    // as ready.
    uint32_t value = r.checksum_valid ? static_cast<uint32_t>(std::strtoul(r.checksum, nullptr, 16)) : 0;
    {
        std::lock_guard<std::mutex> g(s_Lock);
        s_Value = value;
        s_State = kReady;
    }
    uint8_t payload[8];
    IpcMessage_WriteU32(payload, 1);
    IpcMessage_WriteU32(payload + 4, value);
    Notify_PanelNtf(kCmdFwChecksum, payload, sizeof payload);
    return nullptr;
}

int FwChecksum_Start(uint32_t* value)
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (s_State == kIdle) {
        // Set before the thread exists and with the lock held, so the new thread cannot publish
        // kReady until this function has returned.
        s_State = kRunning;
        pthread_attr_t attr;
        pthread_t th;
        int rc = pthread_attr_init(&attr);
        if (rc == 0) {
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            rc = pthread_create(&th, &attr, FwChecksum_Thread, nullptr);
            pthread_attr_destroy(&attr);
        }
        if (rc != 0) {
            errno = rc;
            std::perror("pthread_create(fw_checksum)");
            // Back to idle, so that a later call can try again.
            s_State = kIdle;
        }
    }
    if (value)
        *value = s_Value;
    return s_State == kReady ? 1 : 0;
}

void FwChecksum_Reset(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    // A run in progress is left alone; resetting it would let a second one start beside it.
    if (s_State == kReady)
        s_State = kIdle;
}
