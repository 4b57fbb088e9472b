#pragma once
// The real-time kernel of the panel firmware, as the firmware calls it: tasks,
// queues, semaphores, mutexes, software timers, task notifications, the heap
// and critical sections, under FreeRTOS's names. Priorities 0 to 31 (31
// highest), a 1 ms tick. On this computer one task runs at a time (the run
// token, sim_kernel.h); on the M33 a preemptive kernel (kernel_m33.cpp), in
// whose images that never start it no task runs and a wait that cannot be met
// at once times out at once.
#include <cstddef>
#include <cstdint>

typedef int32_t BaseType_t;
typedef uint32_t UBaseType_t;
typedef uint32_t TickType_t;
typedef uint32_t StackType_t;

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdFAIL pdFALSE
#define pdPASS pdTRUE
#define errQUEUE_FULL ((BaseType_t)0)
#define errQUEUE_EMPTY ((BaseType_t)0)
#define errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY ((BaseType_t)-1)
#define portMAX_DELAY ((TickType_t)0xFFFFFFFFu)
#define configMAX_PRIORITIES 32u
#define configTICK_RATE_HZ 1000u
#define configMINIMAL_STACK_SIZE 128u
#define configTIMER_TASK_PRIORITY 31u
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 4
#define configMAX_SYSCALL_INTERRUPT_PRIORITY 0x50u  // interrupts of priority 5..15 are masked
#define portTICK_PERIOD_MS 1u
#define pdMS_TO_TICKS(ms) ((TickType_t)(ms))
#define tskIDLE_PRIORITY 0u

struct TaskControl;
struct QueueDefinition;
struct TimerControl;
typedef TaskControl* TaskHandle_t;
typedef QueueDefinition* QueueHandle_t;
typedef QueueDefinition* SemaphoreHandle_t;
typedef TimerControl* TimerHandle_t;
typedef void (*TaskFunction_t)(void*);
typedef void (*TimerCallbackFunction_t)(TimerHandle_t);

// Tasks.
BaseType_t xTaskCreate(TaskFunction_t entry, const char* name, uint32_t stackWords, void* param,
                       UBaseType_t priority, TaskHandle_t* handle);
void vTaskDelete(TaskHandle_t task);  // null: the caller
void vTaskSuspend(TaskHandle_t task);  // null: the caller
void vTaskResume(TaskHandle_t task);
BaseType_t xTaskResumeFromISR(TaskHandle_t task);
void vTaskDelay(TickType_t ticks);
void vTaskDelayUntil(TickType_t* previousWake, TickType_t increment);
TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);
TaskHandle_t xTaskGetCurrentTaskHandle(void);
const char* pcTaskGetName(TaskHandle_t task);
UBaseType_t uxTaskPriorityGet(TaskHandle_t task);
void vTaskPrioritySet(TaskHandle_t task, UBaseType_t priority);
void vTaskStartScheduler(void);
void vTaskSuspendAll(void);
BaseType_t xTaskResumeAll(void);
void taskYIELD(void);
// A wait's time-out bookkeeping: the start of a wait, then the remainder.
struct TimeOut_t {
    TickType_t entered;
};
void vTaskSetTimeOutState(TimeOut_t* timeout);
// pdTRUE when the wait has run out; else pdFALSE with *ticksToWait cut to what
// remains (portMAX_DELAY stays for ever) and the start moved to now.
BaseType_t xTaskCheckForTimeOut(TimeOut_t* timeout, TickType_t* ticksToWait);
// Counted notifications.
BaseType_t xTaskNotifyGive(TaskHandle_t task);
void vTaskNotifyGiveFromISR(TaskHandle_t task, BaseType_t* woken);
uint32_t ulTaskNotifyTake(BaseType_t clearOnExit, TickType_t ticks);
// Thread-local storage slots.
void vTaskSetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index, void* value);
void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index);

// Queues; items are copied in and out.
QueueHandle_t xQueueCreate(UBaseType_t length, UBaseType_t itemSize);
void vQueueDelete(QueueHandle_t queue);
BaseType_t xQueueSendToBack(QueueHandle_t queue, const void* item, TickType_t ticks);
BaseType_t xQueueSendToFront(QueueHandle_t queue, const void* item, TickType_t ticks);
BaseType_t xQueueSendFromISR(QueueHandle_t queue, const void* item, BaseType_t* woken);
BaseType_t xQueueReceive(QueueHandle_t queue, void* buffer, TickType_t ticks);
BaseType_t xQueueReceiveFromISR(QueueHandle_t queue, void* buffer, BaseType_t* woken);
BaseType_t xQueuePeek(QueueHandle_t queue, void* buffer, TickType_t ticks);
UBaseType_t uxQueueMessagesWaiting(QueueHandle_t queue);
UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t queue);
UBaseType_t uxQueueSpacesAvailable(QueueHandle_t queue);
BaseType_t xQueueReset(QueueHandle_t queue);
#define xQueueSend xQueueSendToBack
#define xQueueSendToBackFromISR xQueueSendFromISR

// Semaphores: counting ones and mutexes (the latter with priority inheritance).
SemaphoreHandle_t xSemaphoreCreateBinary(void);
SemaphoreHandle_t xSemaphoreCreateCounting(UBaseType_t maxCount, UBaseType_t initialCount);
SemaphoreHandle_t xSemaphoreCreateMutex(void);
BaseType_t xSemaphoreTake(SemaphoreHandle_t sem, TickType_t ticks);
BaseType_t xSemaphoreGive(SemaphoreHandle_t sem);
BaseType_t xSemaphoreTakeFromISR(SemaphoreHandle_t sem, BaseType_t* woken);
BaseType_t xSemaphoreGiveFromISR(SemaphoreHandle_t sem, BaseType_t* woken);
UBaseType_t uxSemaphoreGetCount(SemaphoreHandle_t sem);
TaskHandle_t xSemaphoreGetMutexHolder(SemaphoreHandle_t sem);
#define vSemaphoreDelete vQueueDelete

// Software timers, run by the timer service task ("Tmr Svc", priority 31).
TimerHandle_t xTimerCreate(const char* name, TickType_t period, UBaseType_t autoReload, void* id,
                           TimerCallbackFunction_t callback);
BaseType_t xTimerStart(TimerHandle_t timer, TickType_t ticks);
BaseType_t xTimerStop(TimerHandle_t timer, TickType_t ticks);
BaseType_t xTimerReset(TimerHandle_t timer, TickType_t ticks);
BaseType_t xTimerChangePeriod(TimerHandle_t timer, TickType_t period, TickType_t ticks);
BaseType_t xTimerDelete(TimerHandle_t timer, TickType_t ticks);
BaseType_t xTimerIsTimerActive(TimerHandle_t timer);
void* pvTimerGetTimerID(TimerHandle_t timer);
const char* pcTimerGetName(TimerHandle_t timer);

// The fixed heap.
void* pvPortMalloc(size_t size);
void vPortFree(void* p);
size_t xPortGetFreeHeapSize(void);
size_t xPortGetMinimumEverFreeHeapSize(void);

// Critical sections: BASEPRI at configMAX_SYSCALL_INTERRUPT_PRIORITY, nested per task.
void vPortEnterCritical(void);
void vPortExitCritical(void);
uint32_t ulPortSetInterruptMaskFromISR(void);
void vPortClearInterruptMaskFromISR(uint32_t mask);
#define taskENTER_CRITICAL() vPortEnterCritical()
#define taskEXIT_CRITICAL() vPortExitCritical()
#define taskENTER_CRITICAL_FROM_ISR() ulPortSetInterruptMaskFromISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) vPortClearInterruptMaskFromISR(x)
// A context switch at the end of the running handler when woken is set.
void vPortYieldFromISR(BaseType_t woken);
#define portYIELD_FROM_ISR(x) vPortYieldFromISR(x)
#define portEND_SWITCHING_ISR(x) vPortYieldFromISR(x)

// The kernel's assertion: stops in an endless loop.
void vAssertCalled(const char* file, int line);
#define configASSERT(x)                          \
    do {                                         \
        if (!(x))                                \
            vAssertCalled(__FILE__, __LINE__);   \
    } while (0)
