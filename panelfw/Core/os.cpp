/*
 * Wraps kernel calls so that callers see one set of return codes and millisecond times. Creating a
 * task or a timer halts the firmware on failure, while semaphore and queue creation return a code
 * that the caller has to check. Successful sends and receives through the wrappers also move one
 * shared counter, so queue traffic that bypasses them is missing from the total.
 */
#include "panelfw/Core/os.h"

#include "platform/freertos/platform_halt.h"

#include <cstring>

namespace {

uint32_t s_Queued;  // items queued over all queues

TickType_t Ticks(uint32_t ms)
{
    return ms == kOsWaitForever ? portMAX_DELAY : static_cast<TickType_t>(ms);
}

}  // namespace

int32_t OS_TaskCreate(OsTaskEntry entry, const char* name, uint32_t stackWords, void* param, uint32_t priority,
                      TaskHandle_t* handle)
{
    if (xTaskCreate(entry, name, stackWords % 65536u, param, priority, handle) != pdPASS)
        Platform_Halt("OS_TaskCreate");
    return 1;
}

int32_t OS_SemCreate(SemaphoreHandle_t* handle, uint32_t initial)
{
    // Any non-zero start value becomes 1. With a maximum of 1, a give on a semaphore that is
    // already available fails, so several gives can collapse into one take.
    SemaphoreHandle_t s = xSemaphoreCreateCounting(1, initial ? 1 : 0);
    if (handle)
        *handle = s;
    return s ? kOsOk : kOsFail;
}

int32_t OS_SemTake(SemaphoreHandle_t sem, uint32_t timeoutMs)
{
    return xSemaphoreTake(sem, Ticks(timeoutMs)) == pdPASS ? kOsOk : kOsTimeout;
}

int32_t OS_SemTryTake(SemaphoreHandle_t sem)
{
    return xSemaphoreTake(sem, 0) == pdPASS ? kOsOk : kOsTimeout;
}

int32_t OS_SemGive(SemaphoreHandle_t sem)
{
    return xSemaphoreGive(sem) == pdPASS ? kOsOk : kOsFail;
}

int32_t OS_SemGiveFromISR(SemaphoreHandle_t sem, BaseType_t* woken)
{
    return xSemaphoreGiveFromISR(sem, woken) == pdPASS ? kOsOk : kOsFail;
}

int32_t OS_QueueCreate(QueueHandle_t* handle, uint32_t length, uint32_t itemSize)
{
    QueueHandle_t q = xQueueCreate(length, itemSize);
    if (handle)
        *handle = q;
    return q ? kOsOk : kOsFail;
}

int32_t OS_QueueReceive(QueueHandle_t queue, void* item)
{
    if (xQueueReceive(queue, item, portMAX_DELAY) != pdPASS)
        return kOsFail;
    // Counted after the kernel call has succeeded, so the total can lag behind the queues for a
    // moment. The update is atomic because tasks and interrupts change the same counter.
    __atomic_fetch_sub(&s_Queued, 1, __ATOMIC_RELAXED);
    return kOsOk;
}

int32_t OS_QueueReceiveTimeout(QueueHandle_t queue, void* item, uint32_t ticks)
{
    // All bits set waits for ever here too; a time-out comes back as kOsFail, not kOsTimeout.
    if (xQueueReceive(queue, item, Ticks(ticks)) != pdPASS)
        return kOsFail;
    __atomic_fetch_sub(&s_Queued, 1, __ATOMIC_RELAXED);
    return kOsOk;
}

int32_t OS_QueueSend(QueueHandle_t queue, const void* item)
{
    if (xQueueSend(queue, item, portMAX_DELAY) != pdPASS)
        return kOsFail;
    __atomic_fetch_add(&s_Queued, 1, __ATOMIC_RELAXED);
    return kOsOk;
}

int32_t OS_QueueSendFromISR(QueueHandle_t queue, const void* item, BaseType_t* woken)
{
    if (xQueueSendFromISR(queue, item, woken) != pdPASS)
        return kOsFail;
    __atomic_fetch_add(&s_Queued, 1, __ATOMIC_RELAXED);
    return kOsOk;
}

uint32_t OS_QueueCount(QueueHandle_t queue)
{
    return queue ? uxQueueMessagesWaiting(queue) : 0;
}

uint32_t OS_QueuedItems(void)
{
    return __atomic_load_n(&s_Queued, __ATOMIC_RELAXED);
}

TimerHandle_t OS_TimerCreate(OsTimerCallback callback, const char* name, uint32_t periodMs, void* id,
                             uint32_t autoReload, TimerHandle_t* handle)
{
    // FreeRTOS does not accept a period of zero, so 0 is raised to 1 tick.
    TimerHandle_t t = xTimerCreate(name, periodMs < 1 ? 1 : periodMs, autoReload ? pdTRUE : pdFALSE, id, callback);
    if (!t)
        Platform_Halt("OS_TimerCreate");
    if (handle)
        *handle = t;
    return t;
}

int32_t OS_TimerStart(TimerHandle_t timer, uint32_t waitTicks)
{
    return xTimerStart(timer, waitTicks) == pdPASS ? kOsOk : kOsFail;
}

void OS_Sleep(uint32_t ms)
{
    vTaskDelay(Ticks(ms));
}

uint32_t OS_GetTick(void)
{
    return xTaskGetTickCount();
}

void* OS_Malloc(size_t size)
{
    return pvPortMalloc(size);
}

void OS_Free(void* p)
{
    vPortFree(p);
}

void* OS_Calloc(uint32_t count, uint32_t size)
{
    // Multiplying in 64 bits exposes overflow: 0x10000 times 0x10000 is refused instead of
    // wrapping to a zero-byte request.
    const uint64_t total = static_cast<uint64_t>(count) * size;
    if (total > 0xFFFFFFFFu)
        return nullptr;
    void* p = pvPortMalloc(static_cast<size_t>(total));
    if (p)
        std::memset(p, 0, static_cast<size_t>(total));
    return p;
}

int32_t OS_AllocInto(uint32_t, size_t size, void** out)
{
    void* p = pvPortMalloc(size);
    if (out)
        *out = p;
    return p ? kOsOk : kOsFail;
}

int32_t OS_FreeChecked(uint32_t, void* p, uint32_t)
{
    if (p)
        vPortFree(p);
    return kOsOk;
}

int32_t OS_GetTimeOfDay(OsTimeVal* tv)
{
    if (!tv)
        return 0;
    // Time since the scheduler started, not calendar time: tick 12345 gives 12 s and 345000 us.
    const uint32_t ms = xTaskGetTickCount();
    tv->tv_sec = ms / 1000;
    tv->tv_usec = (ms % 1000) * 1000;
    return 0;
}
