#pragma once
// The firmware's thin layer over the kernel: tasks, semaphores of maximum 1,
// queues, software timers and the heap, with its return codes (0 success,
// -1 failure, -50 time-out) and its stop for failed creations at start-up.
// Times are milliseconds of the 1 ms tick; -1 (all bits) waits for ever.
#include "platform/freertos/freertos.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kOsOk = 0;
constexpr int32_t kOsFail = -1;
constexpr int32_t kOsTimeout = -50;
constexpr uint32_t kOsWaitForever = 0xFFFFFFFFu;

typedef void (*OsTaskEntry)(void* param);
typedef void (*OsTimerCallback)(TimerHandle_t timer);

int32_t OS_TaskCreate(OsTaskEntry entry, const char* name, uint32_t stackWords, void* param, uint32_t priority,
                      TaskHandle_t* handle);
int32_t OS_SemCreate(SemaphoreHandle_t* handle, uint32_t initial);
int32_t OS_SemTake(SemaphoreHandle_t sem, uint32_t timeoutMs);
int32_t OS_SemTryTake(SemaphoreHandle_t sem);
int32_t OS_SemGive(SemaphoreHandle_t sem);
int32_t OS_SemGiveFromISR(SemaphoreHandle_t sem, BaseType_t* woken);
int32_t OS_QueueCreate(QueueHandle_t* handle, uint32_t length, uint32_t itemSize);
int32_t OS_QueueReceive(QueueHandle_t queue, void* item);
int32_t OS_QueueReceiveTimeout(QueueHandle_t queue, void* item, uint32_t ticks);
int32_t OS_QueueSend(QueueHandle_t queue, const void* item);
int32_t OS_QueueSendFromISR(QueueHandle_t queue, const void* item, BaseType_t* woken);
uint32_t OS_QueueCount(QueueHandle_t queue);
// Items queued over all queues (inspection only).
uint32_t OS_QueuedItems(void);
TimerHandle_t OS_TimerCreate(OsTimerCallback callback, const char* name, uint32_t periodMs, void* id,
                             uint32_t autoReload, TimerHandle_t* handle);
int32_t OS_TimerStart(TimerHandle_t timer, uint32_t waitTicks);
void OS_Sleep(uint32_t ms);
uint32_t OS_GetTick(void);
void* OS_Malloc(size_t size);
void OS_Free(void* p);
void* OS_Calloc(uint32_t count, uint32_t size);
int32_t OS_AllocInto(uint32_t ignored, size_t size, void** out);
int32_t OS_FreeChecked(uint32_t ignored, void* p, uint32_t ignored2);

struct OsTimeVal {
    uint32_t tv_sec;
    uint32_t tv_usec;
};
int32_t OS_GetTimeOfDay(OsTimeVal* tv);
