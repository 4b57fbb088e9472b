#pragma once
// The USB stack's only path to the real-time kernel and the core's interrupt
// controls: tasks, signals, semaphores, event-flag groups, mailboxes, the
// (inert) block pool, critical sections and interrupt lines. Timeouts are in
// milliseconds, -1 waits for ever. Creation answers a handle or 0.
#include <cstdint>

enum UsbOsCode : int32_t {
    kUsbOsOk = 0,
    kUsbOsBadArg = -17,
    kUsbOsNullHandle = -18,
    kUsbOsSuspendSelf = -28,
    kUsbOsDeleteSelf = -41,
    kUsbOsRefused = -43,
    kUsbOsTimeout = -50,
};

typedef void* UsbOsHandle;
typedef void (*UsbOsEntry)(uintptr_t argument);

// One per task, read only. Words hold addresses where the target has them.
struct UsbOsTaskRecord {
    uint32_t flags;         // bit 1: start at once
    uintptr_t argument;     // what the entry receives
    UsbOsEntry entry;
    uint32_t priority;      // 1 (most urgent) .. 32
    uint32_t stackBytes;
    uint32_t staticStack;   // must be 0
    const char* name;
};
constexpr uint32_t kUsbOsStartAtOnce = 1u << 1;

struct UsbOsSemRecord {
    uint32_t flags;
    uint32_t initial;
    uint32_t maximum;
};
struct UsbOsFlagRecord {
    uint32_t flags;  // bit 2: clear the whole value when a wait is satisfied
    uint32_t initial;
    const char* name;
};
constexpr uint32_t kUsbOsClearOnWake = 1u << 2;
constexpr uint32_t kUsbOsWaitAny = 1u;  // FlagWait mode bit 0: any of the bits

struct UsbOsMbxRecord {
    uint32_t itemSize;
    uint32_t depth;
};
struct UsbOsPoolRecord {
    uint32_t flags;
    uint32_t count;
    uint32_t blockSize;
};

// Tasks.
UsbOsHandle UsbOs_TaskCreate(const UsbOsTaskRecord* record);
int32_t UsbOs_TaskStart(UsbOsHandle task, uintptr_t argument);
int32_t UsbOs_TaskDelete(UsbOsHandle task);
[[noreturn]] void UsbOs_TaskDeleteSelf(void);
int32_t UsbOs_TaskSuspend(UsbOsHandle task);
[[noreturn]] void UsbOs_TaskExit(void);
int32_t UsbOs_SignalWait(int32_t timeoutMs = -1);
int32_t UsbOs_Sleep(uint32_t ms);
int32_t UsbOs_GetTaskId(UsbOsHandle* out);
int32_t UsbOs_IsInIsr(void);

// Counting semaphores (also delete mailboxes).
UsbOsHandle UsbOs_SemCreate(const UsbOsSemRecord* record);
int32_t UsbOs_SemDelete(UsbOsHandle sem);
int32_t UsbOs_SemGive(UsbOsHandle sem);
int32_t UsbOs_SemTake(UsbOsHandle sem, int32_t timeoutMs = -1);

// Event-flag groups.
UsbOsHandle UsbOs_FlagCreate(const UsbOsFlagRecord* record);
int32_t UsbOs_FlagDelete(UsbOsHandle group);
int32_t UsbOs_FlagSet(UsbOsHandle group, uint32_t bits);
int32_t UsbOs_FlagSetFromIsr(UsbOsHandle group, uint32_t bits);
int32_t UsbOs_FlagClear(UsbOsHandle group, uint32_t keep);
int32_t UsbOs_FlagWait(UsbOsHandle group, uint32_t bits, uint32_t mode, uint32_t* out,
                       int32_t timeoutMs = -1);

// Mailboxes: items copied by value.
UsbOsHandle UsbOs_MbxCreate(const UsbOsMbxRecord* record);
int32_t UsbOs_MbxDelete(UsbOsHandle mbx);
int32_t UsbOs_MbxSend(UsbOsHandle mbx, const void* item);
int32_t UsbOs_MbxReceive(UsbOsHandle mbx, void* buffer, int32_t timeoutMs);
// The public form: bufferRef holds the buffer's address; waits for ever.
int32_t UsbOs_MbxReceiveInto(UsbOsHandle mbx, void** bufferRef);

// Block pool (inert: callers carry their messages in their own storage).
UsbOsHandle UsbOs_PoolCreate(const UsbOsPoolRecord* record);
int32_t UsbOs_PoolAlloc(UsbOsHandle pool, void** block);
int32_t UsbOs_PoolFree(UsbOsHandle pool, void* block);
int32_t UsbOs_PoolDelete(UsbOsHandle pool);

// Critical sections and interrupt lines.
int32_t UsbOs_Lock(void);
int32_t UsbOs_Unlock(void);
int32_t UsbOs_IsrLock(void);
int32_t UsbOs_IsrUnlock(void);
int32_t UsbOs_CriticalEnter(void);
int32_t UsbOs_CriticalExit(void);
int32_t UsbOs_IrqEnable(int32_t line);
int32_t UsbOs_IrqDisable(int32_t line);
// Writes a peripheral register / reads one (the driver's register access).
uint32_t UsbOs_RegRead(uintptr_t address);
void UsbOs_RegWrite(uintptr_t address, uint32_t value);
[[noreturn]] void UsbOs_Halt(const char* where);
