// The USB stack's OS layer over our FreeRTOS kernel and the core's controls.
#include "panelfw/usb/usb_os.h"

#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/platform_halt.h"

namespace {

// Masks interrupts up to the highest priority that may call the kernel. More urgent ones still
// run, so they must not use this layer's kernel calls.
constexpr uint32_t kLockMask = configMAX_SYSCALL_INTERRUPT_PRIORITY;

// The value holds the bits and the binary semaphore merely wakes a sleeper to look at them. One
// give wakes one task, so a group suits a single waiter.
struct FlagGroup {
    SemaphoreHandle_t sem;
    uint32_t clearOnWake;
    uint32_t value;
};

uint32_t s_IsrLockCount;
uint32_t s_SavedMask;
uint32_t s_NestCount;

// Milliseconds to ticks; -1 is for ever. False for another negative value.
bool ToTicks(int32_t ms, TickType_t* ticks)
{
    if (ms == -1) {
        *ticks = portMAX_DELAY;
        return true;
    }
    if (ms < 0)
        return false;
    *ticks = static_cast<uint32_t>(ms) * 1000u / 1000u;
    return true;
}

void Trampoline(void* param)
{
    // A new task blocks here until UsbOs_TaskStart or the start-at-once flag notifies it. The
    // argument is read after that, so it may be set at any time before the start.
    ulTaskNotifyTake(pdFALSE, portMAX_DELAY);
    const uintptr_t arg = reinterpret_cast<uintptr_t>(pvTaskGetThreadLocalStoragePointer(nullptr, 0));
    reinterpret_cast<UsbOsEntry>(param)(arg);
    // A FreeRTOS task function must not return, so one whose entry ends is parked.
    UsbOs_TaskExit();
}

bool IsCaller(UsbOsHandle task)
{
    // A null handle means the calling task.
    return task == nullptr || task == xTaskGetCurrentTaskHandle();
}

}  // namespace

UsbOsHandle UsbOs_TaskCreate(const UsbOsTaskRecord* r)
{
    if (!r || r->priority < 1 || r->priority > 32 || !r->entry)
        return nullptr;
    if (r->staticStack != 0)
        UsbOs_Halt("UsbOs_TaskCreate static stack");
    // FreeRTOS counts the stack in words, rounded up here: 2560 bytes are 640 words and 10 bytes
    // are 3.
    const uint16_t words = static_cast<uint16_t>((r->stackBytes + 3) / 4);
    TaskHandle_t h = nullptr;
    // Here 1 is the most urgent priority, while in FreeRTOS a larger number is, hence the
    // subtraction: 3 becomes 29 and 32 becomes 0.
    if (xTaskCreate(Trampoline, r->name, words, reinterpret_cast<void*>(r->entry), 32 - r->priority, &h) !=
            pdPASS ||
        !h)
        return nullptr;
    vTaskSetThreadLocalStoragePointer(h, 0, reinterpret_cast<void*>(r->argument));
    if (r->flags & kUsbOsStartAtOnce)
        xTaskNotifyGive(h);
    return h;
}

int32_t UsbOs_TaskStart(UsbOsHandle task, uintptr_t argument)
{
    TaskHandle_t t = task ? static_cast<TaskHandle_t>(task) : xTaskGetCurrentTaskHandle();
    // Stored before the notification that lets Trampoline read it; it replaces the argument given
    // at creation.
    vTaskSetThreadLocalStoragePointer(t, 0, reinterpret_cast<void*>(argument));
    xTaskNotifyGive(t);
    return kUsbOsOk;
}

int32_t UsbOs_TaskDelete(UsbOsHandle task)
{
    // A task ends itself through UsbOs_TaskDeleteSelf, which does not return.
    if (IsCaller(task))
        return kUsbOsDeleteSelf;
    vTaskDelete(static_cast<TaskHandle_t>(task));
    return kUsbOsOk;
}

void UsbOs_TaskDeleteSelf(void)
{
    vTaskDelete(nullptr);
    UsbOs_Halt("UsbOs_TaskDeleteSelf");
}

int32_t UsbOs_TaskSuspend(UsbOsHandle task)
{
    if (IsCaller(task))
        return kUsbOsSuspendSelf;
    vTaskSuspend(static_cast<TaskHandle_t>(task));
    return kUsbOsOk;
}

void UsbOs_TaskExit(void)
{
    // Suspends and does not delete, so the handle stays valid for the owner to delete, as
    // UsbMidi_Close does. The halt is reached if the task is ever resumed.
    vTaskSuspend(nullptr);
    UsbOs_Halt("UsbOs_TaskExit");
}

int32_t UsbOs_SignalWait(int32_t timeoutMs)
{
    TickType_t t;
    if (!ToTicks(timeoutMs, &t))
        return kUsbOsBadArg;
    // Takes one from the task's notification count, so several signals satisfy as many waits.
    return ulTaskNotifyTake(pdFALSE, t) ? kUsbOsOk : kUsbOsTimeout;
}

int32_t UsbOs_Sleep(uint32_t ms)
{
    vTaskDelay(ms * 1000u / 1000u);
    return kUsbOsOk;
}

int32_t UsbOs_GetTaskId(UsbOsHandle* out)
{
    if (!out)
        return kUsbOsBadArg;
    *out = UsbOs_IsInIsr() ? nullptr : xTaskGetCurrentTaskHandle();
    return kUsbOsOk;
}

int32_t UsbOs_IsInIsr(void)
{
    // IPSR holds the number of the exception being handled and is 0 in task code.
    return __get_IPSR() != 0 ? 1 : 0;
}

UsbOsHandle UsbOs_SemCreate(const UsbOsSemRecord* r)
{
    if (!r)
        return nullptr;
    return xSemaphoreCreateCounting(r->maximum, r->initial);
}

int32_t UsbOs_SemDelete(UsbOsHandle sem)
{
    if (!sem)
        return kUsbOsNullHandle;
    vQueueDelete(static_cast<QueueHandle_t>(sem));
    return kUsbOsOk;
}

int32_t UsbOs_SemGive(UsbOsHandle sem)
{
    if (!sem)
        return kUsbOsNullHandle;
    // Refused when the count is already at its maximum. This is the task-level call, not for
    // interrupt handlers.
    return xSemaphoreGive(static_cast<SemaphoreHandle_t>(sem)) == pdPASS ? kUsbOsOk : kUsbOsRefused;
}

int32_t UsbOs_SemTake(UsbOsHandle sem, int32_t timeoutMs)
{
    TickType_t t;
    if (!ToTicks(timeoutMs, &t))
        return kUsbOsBadArg;
    if (!sem)
        return kUsbOsNullHandle;
    return xSemaphoreTake(static_cast<SemaphoreHandle_t>(sem), t) == pdPASS ? kUsbOsOk : kUsbOsTimeout;
}

UsbOsHandle UsbOs_FlagCreate(const UsbOsFlagRecord* r)
{
    if (!r)
        return nullptr;
    FlagGroup* g = static_cast<FlagGroup*>(pvPortMalloc(sizeof(FlagGroup)));
    if (!g)
        return nullptr;
    // Created empty; the initial bits still count, because UsbOs_FlagWait looks at the value
    // before it sleeps.
    g->sem = xSemaphoreCreateBinary();
    if (!g->sem) {
        vPortFree(g);
        return nullptr;
    }
    g->clearOnWake = (r->flags & kUsbOsClearOnWake) ? 1 : 0;
    g->value = r->initial;
    return g;
}

int32_t UsbOs_FlagDelete(UsbOsHandle group)
{
    if (!group)
        return kUsbOsNullHandle;
    FlagGroup* g = static_cast<FlagGroup*>(group);
    // No task may still be waiting on the group, as its semaphore and memory both go here.
    vSemaphoreDelete(g->sem);
    vPortFree(g);
    return kUsbOsOk;
}

int32_t UsbOs_FlagSet(UsbOsHandle group, uint32_t bits)
{
    if (!group)
        return kUsbOsNullHandle;
    if (bits == 0)
        return kUsbOsOk;
    FlagGroup* g = static_cast<FlagGroup*>(group);
    // The bits and the wake-up are one step, so a waiter cannot be woken before the bits are in
    // place.
    taskENTER_CRITICAL();
    g->value |= bits;
    xSemaphoreGive(g->sem);  // a second give before the first is taken is dropped
    taskEXIT_CRITICAL();
    return kUsbOsOk;
}

int32_t UsbOs_FlagSetFromIsr(UsbOsHandle group, uint32_t bits)
{
    if (!group)
        return kUsbOsNullHandle;
    FlagGroup* g = static_cast<FlagGroup*>(group);
    BaseType_t woken = pdFALSE;
    const uint32_t mask = taskENTER_CRITICAL_FROM_ISR();
    g->value |= bits;
    xSemaphoreGiveFromISR(g->sem, &woken);
    taskEXIT_CRITICAL_FROM_ISR(mask);
    // The give readied a more urgent task; pending PendSV switches to it when the interrupt ends,
    // not at the next tick.
    if (woken)
        Reg_Write32(kScbIcsr, kScbIcsrPendSvSet);
    return kUsbOsOk;
}

int32_t UsbOs_FlagClear(UsbOsHandle group, uint32_t keep)
{
    if (!group)
        return kUsbOsNullHandle;
    FlagGroup* g = static_cast<FlagGroup*>(group);
    taskENTER_CRITICAL();
    // The argument names the bits to keep: ~0x02 clears bit 1 alone. No waiter is woken.
    g->value &= keep;
    taskEXIT_CRITICAL();
    return kUsbOsOk;
}

int32_t UsbOs_FlagWait(UsbOsHandle group, uint32_t bits, uint32_t mode, uint32_t* out, int32_t timeoutMs)
{
    TickType_t remaining;
    if (bits == 0 || !out || !ToTicks(timeoutMs, &remaining))
        return kUsbOsBadArg;
    if (!group)
        return kUsbOsNullHandle;
    FlagGroup* g = static_cast<FlagGroup*>(group);
    // Bits set earlier are not lost, since the loop tests the value first.
    xSemaphoreTake(g->sem, 0);  // a give from before the wait counts for nothing
    TimeOut_t start;
    vTaskSetTimeOutState(&start);
    for (;;) {
        taskENTER_CRITICAL();
        const uint32_t v = g->value;
        const bool met = (mode & kUsbOsWaitAny) ? (v & bits) != 0 : (v & bits) == bits;
        if (met) {
            *out = v;
            // Empties the whole group, including bits the caller did not wait for; they are still
            // reported through out.
            if (g->clearOnWake)
                g->value = 0;
            taskEXIT_CRITICAL();
            return kUsbOsOk;
        }
        taskEXIT_CRITICAL();
        // Takes the elapsed time off remaining, so wake-ups for other bits do not stretch the
        // total wait.
        if (xTaskCheckForTimeOut(&start, &remaining) == pdTRUE)
            return kUsbOsTimeout;
        // A set that comes between the test above and this take leaves the semaphore given, so the
        // take returns at once and the bits are tested again.
        if (xSemaphoreTake(g->sem, remaining) != pdPASS)
            return kUsbOsTimeout;
    }
}

UsbOsHandle UsbOs_MbxCreate(const UsbOsMbxRecord* r)
{
    if (!r)
        return nullptr;
    return xQueueCreate(r->depth, r->itemSize);
}

int32_t UsbOs_MbxDelete(UsbOsHandle mbx)
{
    // FreeRTOS semaphores are queues, so the same delete serves both.
    return UsbOs_SemDelete(mbx);
}

int32_t UsbOs_MbxSend(UsbOsHandle mbx, const void* item)
{
    if (!mbx)
        return kUsbOsNullHandle;
    if (!item)
        return kUsbOsBadArg;
    // Waits without limit while the mailbox is full.
    return xQueueSend(static_cast<QueueHandle_t>(mbx), item, portMAX_DELAY) == pdPASS ? kUsbOsOk
                                                                                     : kUsbOsRefused;
}

int32_t UsbOs_MbxReceive(UsbOsHandle mbx, void* buffer, int32_t timeoutMs)
{
    if (!mbx)
        return kUsbOsNullHandle;
    TickType_t t;
    if (!buffer || !ToTicks(timeoutMs, &t))
        return kUsbOsBadArg;
    return xQueueReceive(static_cast<QueueHandle_t>(mbx), buffer, t) == pdPASS ? kUsbOsOk : kUsbOsTimeout;
}

int32_t UsbOs_MbxReceiveInto(UsbOsHandle mbx, void** bufferRef)
{
    if (!bufferRef)
        return kUsbOsBadArg;
    return UsbOs_MbxReceive(mbx, *bufferRef, -1);
}

UsbOsHandle UsbOs_PoolCreate(const UsbOsPoolRecord*)
{
    return reinterpret_cast<UsbOsHandle>(1);
}

int32_t UsbOs_PoolAlloc(UsbOsHandle, void** block)
{
    if (block)
        *block = nullptr;
    return kUsbOsOk;
}

int32_t UsbOs_PoolFree(UsbOsHandle, void*)
{
    return kUsbOsOk;
}

int32_t UsbOs_PoolDelete(UsbOsHandle)
{
    return kUsbOsOk;
}

int32_t UsbOs_Lock(void)
{
    // Does not count: a single UsbOs_Unlock opens everything. Use UsbOs_CriticalEnter where
    // sections may nest.
    __set_BASEPRI(kLockMask);
    return kUsbOsOk;
}

int32_t UsbOs_Unlock(void)
{
    __set_BASEPRI(0);
    return kUsbOsOk;
}

int32_t UsbOs_IsrLock(void)
{
    const uint32_t was = __get_BASEPRI();
    __set_BASEPRI(kLockMask);
    // Just the first lock saves the mask; a nested one would save kLockMask and the unlock would
    // then leave interrupts blocked.
    if (s_IsrLockCount == 0)
        s_SavedMask = was;
    s_IsrLockCount++;
    return kUsbOsOk;
}

int32_t UsbOs_IsrUnlock(void)
{
    // One unlock ends all levels, which is why UsbOs_CriticalExit calls it at the outermost exit.
    s_IsrLockCount = 0;
    __set_BASEPRI(s_SavedMask);
    return kUsbOsOk;
}

int32_t UsbOs_CriticalEnter(void)
{
    if (UsbOs_IsInIsr())
        UsbOs_IsrLock();
    else
        UsbOs_Lock();
    // Counted after the mask is raised, so no maskable interrupt can get between reading and
    // writing the count.
    s_NestCount++;
    return kUsbOsOk;
}

int32_t UsbOs_CriticalExit(void)
{
    // An exit without an enter is ignored; counting down from 0 would wrap.
    if (s_NestCount == 0)
        return kUsbOsOk;
    if (--s_NestCount == 0) {
        if (UsbOs_IsInIsr())
            UsbOs_IsrUnlock();
        else
            UsbOs_Unlock();
    }
    return kUsbOsOk;
}

int32_t UsbOs_IrqEnable(int32_t line)
{
    const int16_t l = static_cast<int16_t>(line);
    // Negative numbers are the core's own exceptions, which these registers do not control.
    if (l < 0)
        return kUsbOsOk;
    Reg_Write32(kNvicIser + 4u * (static_cast<uint32_t>(l) / 32u), 1u << (l % 32));
    return kUsbOsOk;
}

int32_t UsbOs_IrqDisable(int32_t line)
{
    const int16_t l = static_cast<int16_t>(line);
    if (l < 0)
        return kUsbOsOk;
    // The clear-enable registers start 0x80 above the set-enable ones and also act on ones.
    Reg_Write32(kNvicIser + 0x80u + 4u * (static_cast<uint32_t>(l) / 32u), 1u << (l % 32));
    // The barriers make the disable take effect before returning, so the caller can then change
    // what the handler uses.
    __DSB();
    __ISB();
    return kUsbOsOk;
}

uint32_t UsbOs_RegRead(uintptr_t address)
{
    return Reg_Read32(address);
}

void UsbOs_RegWrite(uintptr_t address, uint32_t value)
{
    Reg_Write32(address, value);
}

void UsbOs_Halt(const char* where)
{
    // Masked first, so neither the kernel nor the interrupts that use it run on after the failure.
    __set_BASEPRI(kLockMask);
    Platform_Halt(where);
}
