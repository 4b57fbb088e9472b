// The kernel in the portable test images on the M33: no task runs (tasks are
// recorded), a wait that cannot be met at once times out at once, and time
// moves only by the delays the caller asks for.
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/heap.h"
#include "platform/freertos/platform_halt.h"

#include <cstdio>
#include <cstring>
#include <new>

struct TaskControl {
    char name[24];
    UBaseType_t prio;
    uint32_t stackWords;
    uint32_t notify;
    bool suspended;
    void* tls[configNUM_THREAD_LOCAL_STORAGE_POINTERS];
};

struct QueueDefinition {
    uint32_t length;
    uint32_t itemSize;
    uint32_t head;
    uint32_t count;
    bool mutex;
    TaskControl* holder;
    uint8_t* buf;
};

struct TimerControl {
    char name[24];
    TickType_t period;
    bool autoReload;
    bool active;
    void* id;
    TimerCallbackFunction_t callback;
};

namespace {

TaskControl s_Caller = {"Test", 0, 0, 0, false, {}};
TickType_t s_Tick = 0;
uint32_t s_CritNesting = 0;

template <typename T>
T* New(size_t extra = 0)
{
    void* p = pvPortMalloc(sizeof(T) + extra);
    if (!p)
        return nullptr;
    std::memset(p, 0, sizeof(T) + extra);
    return static_cast<T*>(p);
}

}  // namespace

BaseType_t xTaskCreate(TaskFunction_t, const char* name, uint32_t stackWords, void*, UBaseType_t priority,
                       TaskHandle_t* handle)
{
    void* stack = pvPortMalloc(static_cast<size_t>(stackWords) * 4);
    TaskControl* t = stack ? New<TaskControl>() : nullptr;
    if (!t) {
        vPortFree(stack);
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
    t->prio = priority;
    t->stackWords = stackWords;
    if (handle)
        *handle = t;
    return pdPASS;
}

void vTaskDelete(TaskHandle_t task)
{
    if (task && task != &s_Caller)
        vPortFree(task);
}

void vTaskSuspend(TaskHandle_t task)
{
    (task ? task : &s_Caller)->suspended = true;
}

void vTaskResume(TaskHandle_t task)
{
    if (task)
        task->suspended = false;
}

BaseType_t xTaskResumeFromISR(TaskHandle_t task)
{
    vTaskResume(task);
    return pdFALSE;
}

void vTaskDelay(TickType_t ticks)
{
    s_Tick += ticks;
}

void vTaskDelayUntil(TickType_t* previousWake, TickType_t increment)
{
    *previousWake += increment;
    if (static_cast<int32_t>(*previousWake - s_Tick) > 0)
        s_Tick = *previousWake;
}

TickType_t xTaskGetTickCount(void) { return s_Tick; }
TickType_t xTaskGetTickCountFromISR(void) { return s_Tick; }
TaskHandle_t xTaskGetCurrentTaskHandle(void) { return &s_Caller; }
const char* pcTaskGetName(TaskHandle_t task) { return (task ? task : &s_Caller)->name; }
UBaseType_t uxTaskPriorityGet(TaskHandle_t task) { return (task ? task : &s_Caller)->prio; }
void vTaskPrioritySet(TaskHandle_t task, UBaseType_t priority) { (task ? task : &s_Caller)->prio = priority; }
void vTaskStartScheduler(void) {}
void vTaskSuspendAll(void) {}
BaseType_t xTaskResumeAll(void) { return pdFALSE; }
void taskYIELD(void) {}

BaseType_t xTaskNotifyGive(TaskHandle_t task)
{
    if (!task)
        return pdFAIL;
    task->notify++;
    return pdPASS;
}

void vTaskNotifyGiveFromISR(TaskHandle_t task, BaseType_t*)
{
    if (task)
        task->notify++;
}

uint32_t ulTaskNotifyTake(BaseType_t clearOnExit, TickType_t ticks)
{
    const uint32_t v = s_Caller.notify;
    if (v == 0) {
        if (ticks != portMAX_DELAY)
            s_Tick += ticks;
        return 0;
    }
    s_Caller.notify = clearOnExit ? 0 : v - 1;
    return v;
}

void vTaskSetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index, void* value)
{
    if (index >= 0 && index < configNUM_THREAD_LOCAL_STORAGE_POINTERS)
        (task ? task : &s_Caller)->tls[index] = value;
}

void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index)
{
    if (index >= 0 && index < configNUM_THREAD_LOCAL_STORAGE_POINTERS)
        return (task ? task : &s_Caller)->tls[index];
    return nullptr;
}

namespace {

QueueDefinition* NewQueue(UBaseType_t length, UBaseType_t itemSize)
{
    if (length == 0)
        return nullptr;
    QueueDefinition* q = New<QueueDefinition>(static_cast<size_t>(length) * itemSize);
    if (!q)
        return nullptr;
    q->length = length;
    q->itemSize = itemSize;
    q->buf = reinterpret_cast<uint8_t*>(q + 1);
    return q;
}

BaseType_t Put(QueueDefinition* q, const void* item, bool front, TickType_t ticks)
{
    if (!q)
        return pdFAIL;
    if (q->count >= q->length) {
        if (ticks != portMAX_DELAY)
            s_Tick += ticks;
        return errQUEUE_FULL;
    }
    uint32_t slot;
    if (front) {
        q->head = (q->head + q->length - 1) % q->length;
        slot = q->head;
    } else {
        slot = (q->head + q->count) % q->length;
    }
    if (q->itemSize && item)
        std::memcpy(q->buf + slot * q->itemSize, item, q->itemSize);
    q->count++;
    return pdPASS;
}

BaseType_t Get(QueueDefinition* q, void* buffer, bool peek, TickType_t ticks)
{
    if (!q)
        return pdFAIL;
    if (q->count == 0) {
        if (ticks != portMAX_DELAY)
            s_Tick += ticks;
        return pdFAIL;
    }
    if (q->itemSize && buffer)
        std::memcpy(buffer, q->buf + q->head * q->itemSize, q->itemSize);
    if (!peek) {
        q->head = (q->head + 1) % q->length;
        q->count--;
        if (q->mutex)
            q->holder = &s_Caller;
    }
    return pdPASS;
}

}  // namespace

QueueHandle_t xQueueCreate(UBaseType_t length, UBaseType_t itemSize) { return NewQueue(length, itemSize); }
void vQueueDelete(QueueHandle_t queue) { vPortFree(queue); }
BaseType_t xQueueSendToBack(QueueHandle_t q, const void* item, TickType_t t) { return Put(q, item, false, t); }
BaseType_t xQueueSendToFront(QueueHandle_t q, const void* item, TickType_t t) { return Put(q, item, true, t); }
BaseType_t xQueueSendFromISR(QueueHandle_t q, const void* item, BaseType_t*) { return Put(q, item, false, 0); }
BaseType_t xQueueReceive(QueueHandle_t q, void* buffer, TickType_t t) { return Get(q, buffer, false, t); }
BaseType_t xQueuePeek(QueueHandle_t q, void* buffer, TickType_t t) { return Get(q, buffer, true, t); }
BaseType_t xQueueReceiveFromISR(QueueHandle_t q, void* buffer, BaseType_t*) { return Get(q, buffer, false, 0); }
UBaseType_t uxQueueMessagesWaiting(QueueHandle_t q) { return q ? q->count : 0; }
UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t q) { return q ? q->count : 0; }
UBaseType_t uxQueueSpacesAvailable(QueueHandle_t q) { return q ? q->length - q->count : 0; }

BaseType_t xQueueReset(QueueHandle_t q)
{
    if (!q)
        return pdFAIL;
    q->head = q->count = 0;
    return pdPASS;
}

SemaphoreHandle_t xSemaphoreCreateBinary(void) { return NewQueue(1, 0); }

SemaphoreHandle_t xSemaphoreCreateCounting(UBaseType_t maxCount, UBaseType_t initialCount)
{
    QueueDefinition* q = NewQueue(maxCount, 0);
    if (q)
        q->count = initialCount < maxCount ? initialCount : maxCount;
    return q;
}

SemaphoreHandle_t xSemaphoreCreateMutex(void)
{
    QueueDefinition* q = NewQueue(1, 0);
    if (q) {
        q->mutex = true;
        q->count = 1;
    }
    return q;
}

BaseType_t xSemaphoreTake(SemaphoreHandle_t s, TickType_t t) { return Get(s, nullptr, false, t); }

BaseType_t xSemaphoreGive(SemaphoreHandle_t s)
{
    if (s && s->mutex) {
        if (s->count != 0)
            return pdFAIL;
        s->holder = nullptr;
    }
    return Put(s, nullptr, false, 0);
}

BaseType_t xSemaphoreTakeFromISR(SemaphoreHandle_t s, BaseType_t*) { return Get(s, nullptr, false, 0); }
BaseType_t xSemaphoreGiveFromISR(SemaphoreHandle_t s, BaseType_t*) { return Put(s, nullptr, false, 0); }
UBaseType_t uxSemaphoreGetCount(SemaphoreHandle_t s) { return s ? s->count : 0; }
TaskHandle_t xSemaphoreGetMutexHolder(SemaphoreHandle_t s) { return s ? s->holder : nullptr; }

TimerHandle_t xTimerCreate(const char* name, TickType_t period, UBaseType_t autoReload, void* id,
                           TimerCallbackFunction_t callback)
{
    if (period == 0)
        return nullptr;
    TimerControl* t = New<TimerControl>();
    if (!t)
        return nullptr;
    std::snprintf(t->name, sizeof t->name, "%s", name ? name : "");
    t->period = period;
    t->autoReload = autoReload != 0;
    t->id = id;
    t->callback = callback;
    return t;
}

BaseType_t xTimerStart(TimerHandle_t t, TickType_t) { return t ? (t->active = true, pdPASS) : pdFAIL; }
BaseType_t xTimerReset(TimerHandle_t t, TickType_t w) { return xTimerStart(t, w); }
BaseType_t xTimerStop(TimerHandle_t t, TickType_t) { return t ? (t->active = false, pdPASS) : pdFAIL; }

BaseType_t xTimerChangePeriod(TimerHandle_t t, TickType_t period, TickType_t)
{
    if (!t || period == 0)
        return pdFAIL;
    t->period = period;
    t->active = true;
    return pdPASS;
}

BaseType_t xTimerDelete(TimerHandle_t t, TickType_t)
{
    vPortFree(t);
    return pdPASS;
}

BaseType_t xTimerIsTimerActive(TimerHandle_t t) { return t && t->active ? pdTRUE : pdFALSE; }
void* pvTimerGetTimerID(TimerHandle_t t) { return t ? t->id : nullptr; }
const char* pcTimerGetName(TimerHandle_t t) { return t ? t->name : ""; }

void vPortEnterCritical(void)
{
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    s_CritNesting++;
}

void vPortExitCritical(void)
{
    if (s_CritNesting > 0 && --s_CritNesting == 0)
        __set_BASEPRI(0);
}

uint32_t ulPortSetInterruptMaskFromISR(void)
{
    const uint32_t prev = __get_BASEPRI();
    __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    return prev;
}

void vPortClearInterruptMaskFromISR(uint32_t mask) { __set_BASEPRI(mask); }

void vPortYieldFromISR(BaseType_t woken)
{
    if (woken)
        Reg_Write32(kScbIcsr, kScbIcsrPendSvSet);
}

void vAssertCalled(const char* file, int line)
{
    char where[160];
    std::snprintf(where, sizeof where, "assert %s:%d", file, line);
    Platform_Halt(where);
}

void Platform_Halt(const char* where)
{
    std::printf("[Halt] %s\n", where);
    if (Platform_OnHalt)
        Platform_OnHalt();
    for (;;) {
    }
}
