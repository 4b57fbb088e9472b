// Kernel objects without task switches: what the firmware's portable code
// relies on both here and in the M33 images.
#include "platform/freertos/freertos.h"

#include <gtest/gtest.h>

#include <cstdint>

// Checks queues, semaphores, the heap, timers and task records from the calling thread alone.
// Every send, receive and take uses a zero wait, so a full or empty object answers at once instead
// of blocking. Each test makes its own objects and follows them up to their limits.
TEST(KernelObjects, QueueCopiesItemsInOrderAndRefusesWhenFull)
{
    QueueHandle_t q = xQueueCreate(3, sizeof(uint32_t));
    ASSERT_NE(q, nullptr);
    for (uint32_t v : {1u, 2u, 3u})
        EXPECT_EQ(xQueueSend(q, &v, 0), pdPASS);
    uint32_t extra = 9;
    EXPECT_EQ(xQueueSend(q, &extra, 0), errQUEUE_FULL);
    EXPECT_EQ(xQueueSendFromISR(q, &extra, nullptr), errQUEUE_FULL);
    EXPECT_EQ(uxQueueMessagesWaiting(q), 3u);
    uint32_t got = 0;
    ASSERT_EQ(xQueueReceive(q, &got, 0), pdPASS);
    EXPECT_EQ(got, 1u);
    uint32_t front = 7;
    EXPECT_EQ(xQueueSendToFront(q, &front, 0), pdPASS);
    for (uint32_t want : {7u, 2u, 3u}) {
        ASSERT_EQ(xQueueReceive(q, &got, 0), pdPASS);
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(xQueueReceive(q, &got, 0), pdFAIL);
    vQueueDelete(q);
}

// Starting at 1 of 2, one give fills the semaphore and the next is refused; two takes then empty
// it. A new binary semaphore starts empty, and a mutex records its holder only while it is taken.
TEST(KernelObjects, SemaphoresCountUpToTheirMaximum)
{
    SemaphoreHandle_t s = xSemaphoreCreateCounting(2, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(uxSemaphoreGetCount(s), 1u);
    EXPECT_EQ(xSemaphoreGive(s), pdPASS);
    EXPECT_EQ(xSemaphoreGive(s), pdFAIL);  // at its maximum: a give never waits
    EXPECT_EQ(xSemaphoreTake(s, 0), pdPASS);
    EXPECT_EQ(xSemaphoreTake(s, 0), pdPASS);
    EXPECT_EQ(xSemaphoreTake(s, 0), pdFAIL);
    SemaphoreHandle_t b = xSemaphoreCreateBinary();
    EXPECT_EQ(uxSemaphoreGetCount(b), 0u);
    BaseType_t woken = pdFALSE;
    EXPECT_EQ(xSemaphoreGiveFromISR(b, &woken), pdPASS);
    EXPECT_EQ(xSemaphoreGiveFromISR(b, &woken), pdFAIL);
    SemaphoreHandle_t m = xSemaphoreCreateMutex();
    EXPECT_EQ(xSemaphoreTake(m, 0), pdPASS);
    EXPECT_EQ(xSemaphoreGetMutexHolder(m), xTaskGetCurrentTaskHandle());
    EXPECT_EQ(xSemaphoreGive(m), pdPASS);
    EXPECT_EQ(xSemaphoreGetMutexHolder(m), nullptr);
}

TEST(KernelObjects, HeapReportsItsFreeSizeAndRefusesTooMuch)
{
    const size_t before = xPortGetFreeHeapSize();
    void* a = pvPortMalloc(1000);
    ASSERT_NE(a, nullptr);
    // At least 1000 bytes must be gone; the bound leaves room for the allocator's own header and
    // rounding.
    EXPECT_LE(xPortGetFreeHeapSize(), before - 1000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    void* b = pvPortMalloc(40);
    vPortFree(a);
    vPortFree(b);
    EXPECT_EQ(xPortGetFreeHeapSize(), before);  // neighbours merge again
    // One byte more than the whole free size can never fit, and a request for zero bytes also
    // gives null.
    EXPECT_EQ(pvPortMalloc(before + 1), nullptr);
    EXPECT_EQ(pvPortMalloc(0), nullptr);
}

TEST(KernelObjects, TimersAndTasksAreRecorded)
{
    TimerHandle_t t = xTimerCreate("T", 10, pdTRUE, reinterpret_cast<void*>(7), nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(pvTimerGetTimerID(t), reinterpret_cast<void*>(7));
    EXPECT_EQ(xTimerIsTimerActive(t), pdFALSE);
    // A period of zero is refused at creation.
    EXPECT_EQ(xTimerCreate("Z", 0, pdFALSE, nullptr, nullptr), nullptr);
    TaskHandle_t task = nullptr;
    ASSERT_EQ(xTaskCreate([](void*) { vTaskSuspend(nullptr); }, "Worker", 256, nullptr, 7, &task), pdPASS);
    EXPECT_STREQ(pcTaskGetName(task), "Worker");
    // The slot belongs to the task, so it can be set and read from outside through the handle.
    vTaskSetThreadLocalStoragePointer(task, 0, reinterpret_cast<void*>(42));
    EXPECT_EQ(pvTaskGetThreadLocalStoragePointer(task, 0), reinterpret_cast<void*>(42));
}
