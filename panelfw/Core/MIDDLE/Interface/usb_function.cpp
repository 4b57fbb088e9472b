/*
 * One task takes message ids from a queue and makes the open, poll, MIDI and close calls into the
 * USB device stack, so that these run one after another. Callers leave their parameters or request
 * in s_F and post an id; start and stop then wait on startStopSem until the task has acted. Each
 * MIDI direction has one pending request, and completing it frees the slot and gives the USB-MIDI
 * done semaphore. usb_func_hw_init must run before usb_func_init, which must run before anything
 * is posted.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_function.h"

#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"
#include "panelfw/Core/MIDDLE/Interface/usb_func.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_audio.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_testing.h"
#include "panelfw/Core/MIDDLE/Interface/usb_midi.h"
#include "panelfw/Core/event.h"
#include "panelfw/usb/usb_dev.h"
#include "panelfw/usb/usb_hw.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/freertos.h"
#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstring>

namespace {

// The id is the whole queue item. What it refers to waits in s_F, so a handler must cope with a
// request that has gone by the time the id is served.
enum : uint32_t {
    kMsgOpen = 0,
    kMsgClose = 1,
    kMsgPoll = 2,
    kMsgMidiReceive = 3,
    kMsgMidiSend = 4,
    kMsgMidiCancel = 5,
    kMsgConnected = 6,
    kMsgDisconnected = 7,
    kMsgActive = 8,
    kMsgInactive = 9,
    kMsgBusReset = 10,
};

constexpr uint32_t kStartStopMs = 2000;
constexpr uint32_t kQueueLength = 16;
constexpr uint32_t kPollFreeRoom = 5;
constexpr uint32_t kFramesPerBlock = 96;
constexpr uintptr_t kRccTim3Word = kRccBase + 0x708;

// Shared by the task, the stack's hooks and the callers' tasks. Once running, the MIDI request
// slots change only inside critical sections, and params is read and written under the mutex.
struct Func {
    // Null means free. A pending request belongs to its caller, who must keep it and its buffer
    // alive until completion.
    UsbFuncMidiRequest* midiRxRequest;
    UsbFuncMidiRequest* midiTxRequest;
    uint8_t midiReady;
    uint8_t opened;
    uint8_t feedbackTimerRunning;
    TIM_HandleTypeDef timer;
    SemaphoreHandle_t mutex;
    QueueHandle_t queue;
    UsbOpenParams params;
    TimerHandle_t pollTimer;
    SemaphoreHandle_t startStopSem;
    uint32_t droppedMessages;
    uint32_t lastDroppedMessage;
    TaskHandle_t task;
    uint32_t sendFailures;
    uint32_t startStopTimeouts;
};

Func s_F;
uint8_t s_WorkArea[512];
volatile uint32_t s_HoldMs;

void Check(bool ok, const char* text)
{
    if (!ok)
        Platform_Halt(text);
}

bool InInterrupt()
{
    return __get_IPSR() != 0;
}

// Works from interrupts and tasks: an interrupt cannot wait, a task waits at most one tick for
// room. On a full queue the message is lost, and only the counter and the last id record it.
bool Post(uint32_t id)
{
    BaseType_t ok;
    if (InInterrupt()) {
        BaseType_t woken = pdFALSE;
        ok = xQueueSendFromISR(s_F.queue, &id, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        ok = xQueueSendToBack(s_F.queue, &id, 1);
    }
    if (ok != pdPASS) {
        // Atomic because an interrupt may drop a message while a task is counting its own.
        __atomic_add_fetch(&s_F.droppedMessages, 1, __ATOMIC_RELAXED);
        s_F.lastDroppedMessage = id;
        return false;
    }
    return true;
}

void Give(SemaphoreHandle_t sem)
{
    if (InInterrupt()) {
        BaseType_t woken = pdFALSE;
        xSemaphoreGiveFromISR(sem, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        xSemaphoreGive(sem);
    }
}

// Removes acknowledgements left from earlier calls. Without this, an open that finished after its
// start had timed out would satisfy the next wait at once.
void Drain(SemaphoreHandle_t sem)
{
    while (xSemaphoreTake(sem, 0) == pdPASS) {
    }
}

// ---- the stack's hooks ----

void OnConnect(void) { Post(kMsgConnected); }
void OnDisconnect(void) { Post(kMsgDisconnected); }
void OnActive(void) { Post(kMsgActive); }
void OnInactive(void) { Post(kMsgInactive); }
void OnBusReset(void) { Post(kMsgBusReset); }

void OnMidiUp(void)
{
    // Set before the events go out, so that a receiver that asks UsbFunc_MidiIsReady at once
    // already sees it.
    __atomic_store_n(&s_F.midiReady, 1, __ATOMIC_RELAXED);
    if (InInterrupt()) {
        Event_PostFromISR(kEvTypeSystem, 1, 8, 0, 0);
        Event_PostFromISR(kEvTypeSystem, 1, 6, 0, 0);
    } else {
        Event_Post(kEvTypeSystem, 1, 8, 0, 0);
        Event_Post(kEvTypeSystem, 1, 6, 0, 0);
    }
}

void OnMidiDown(void)
{
    taskENTER_CRITICAL();
    s_F.midiReady = 0;
    taskEXIT_CRITICAL();
}

void OnMidiRxReady(void)
{
    // The event task is created after usb_func_init, so the handle can still be null here; the
    // notification is then dropped.
    TaskHandle_t t = UsbMidi_EvtTask();
    if (!t)
        return;
    if (InInterrupt()) {
        BaseType_t woken = pdFALSE;
        vTaskNotifyGiveFromISR(t, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        xTaskNotifyGive(t);
    }
}

// Completes the pending send (when there is one) and gives the done semaphore.
void CompleteSend(uint32_t success, uint32_t count, UsbFuncMidiRequest* only = nullptr)
{
    // Whoever empties the slot completes the request, so a hook, a cancel and a failed send cannot
    // give the semaphore twice for it. With only set, a different request that has since taken the
    // slot is left alone.
    taskENTER_CRITICAL();
    UsbFuncMidiRequest* r = s_F.midiTxRequest;
    if (r && (!only || r == only)) {
        r->count = count;
        r->success = success;
        s_F.midiTxRequest = nullptr;
    } else {
        r = nullptr;
    }
    taskEXIT_CRITICAL();
    if (r)
        Give(UsbMidi_TxDoneSem());
}

void OnMidiTxDone(uint32_t, uint32_t bytes, int32_t status)
{
    CompleteSend(status == 0 ? 1 : 0, bytes);
}

void OnMidiTxFailed(uint32_t, uint32_t bytes)
{
    CompleteSend(0, bytes);
}

// ---- the task's steps ----

void FeedbackInit()
{
    s_F.timer = TIM_HandleTypeDef{};
    HAL_RCC_EnableClock(kRccTim3Word, 1u << 1);
    s_F.timer.Instance = TIM3;
    s_F.timer.Init.Prescaler = 0;
    s_F.timer.Init.CounterMode = 0;  // up
    // The counter must use the full 32 bits, because elapsed ticks are taken as a 32-bit unsigned
    // difference. With a shorter period each wrap would look like a huge jump.
    s_F.timer.Init.Period = 0xFFFFFFFFu;
    s_F.timer.Init.ClockDivision = 0;
    Check(HAL_TIM_Base_Init(&s_F.timer) == HAL_OK, "ret == HAL_OK");
    __HAL_TIM_SET_COUNTER(&s_F.timer, 0);
    Check(HAL_TIM_Base_Start(&s_F.timer) == HAL_OK, "ret == HAL_OK");
    s_F.feedbackTimerRunning = 1;
}

void FeedbackTerm()
{
    Check(HAL_TIM_Base_Stop(&s_F.timer) == HAL_OK, "ret == HAL_OK");
    Check(HAL_TIM_Base_DeInit(&s_F.timer) == HAL_OK, "ret == HAL_OK");
}

void Open()
{
    if (s_F.opened) {  // an open left over from a timed-out start
        xSemaphoreGive(s_F.startStopSem);
        return;
    }
    // The timer comes first because UsbFunc_AudioOpen is told whether it runs, and the audio state
    // must be set before UsbDev_Open, after which the stack may call the hooks.
    FeedbackInit();
    UsbFunc_AudioOpen(s_F.feedbackTimerRunning);
    UsbOpenRecord rec = {};
    xSemaphoreTake(s_F.mutex, portMAX_DELAY);
    UsbAppConfig& c = rec.config;
    c.productId = s_F.params.productId;
    c.serialNumber = nullptr;
    // Bit 6 alone decides: 0xC0 >> 6 is 3, and the mask leaves 1.
    c.selfPowered = (s_F.params.attributes >> 6) & 1;
    c.reserved1 = 11;
    c.reserved2 = 0;
    xSemaphoreGive(s_F.mutex);
    c.onConnect = OnConnect;
    c.onDisconnect = OnDisconnect;
    c.onActive = OnActive;
    c.onInactive = OnInactive;
    c.onBusReset = OnBusReset;
    c.onAudioConfiguration = UsbFunc_OnAudioStop;
    c.onStreamFormat = UsbFunc_OnStreamFormat;
    c.sampleClockQuery = UsbFunc_OnPosition;
    c.framesPerPeriod = kFramesPerBlock;
    c.onVolume = UsbFunc_OnVolume;
    c.onAudioReset = UsbFunc_OnControlReset;
    c.onMidiActive = OnMidiUp;
    c.onMidiInactive = OnMidiDown;
    c.onMidiReceived = OnMidiRxReady;
    c.onMidiSent = OnMidiTxDone;
    c.onMidiSendAborted = OnMidiTxFailed;
    // A failed open halts the firmware. The first check only gives an exhausted heap its own halt
    // text.
    if (!UsbDev_Open(&rec)) {
        Check(xPortGetFreeHeapSize() > 0, "xPortGetFreeHeapSize() > 0");
        Check(false, "false");
    }
    // Changing the period also starts the timer, which usb_func_init merely creates. It runs at 10
    // ticks from here, not at the 5 it was created with.
    Check(xTimerChangePeriod(s_F.pollTimer, 10, 0) == pdPASS, "status == pdPASS");
    // Set before the semaphore is given, so that the caller of usb_func_start finds the layer open
    // when it returns.
    s_F.opened = 1;
    xSemaphoreGive(s_F.startStopSem);
}

void Close()
{
    if (s_F.feedbackTimerRunning) {
        FeedbackTerm();
        s_F.feedbackTimerRunning = 0;
    }
    UsbFunc_AudioClose();
    Check(xTimerStop(s_F.pollTimer, 0) == pdPASS, "status == pdPASS");
    const uint8_t was = s_F.opened;
    // Cleared before the stack closes, so that MIDI calls from other tasks are refused meanwhile
    // and polls still queued are skipped.
    s_F.opened = 0;
    // A close that meets a closed stack (a late close after a time-out) is done.
    if (was && !UsbDev_Close())
        Check(false, "false");
    xSemaphoreGive(s_F.startStopSem);
}

void Receive()
{
    taskENTER_CRITICAL();
    UsbFuncMidiRequest* r = s_F.midiRxRequest;
    taskEXIT_CRITICAL();
    // A refused second receive still posts its message, so the first message may already have
    // emptied the slot. Pump drains such a spare give before its next request.
    if (!r) {
        xSemaphoreGive(UsbMidi_RxDoneSem());
        return;
    }
    uint32_t success = 0, count = 0, more = 0;
    uint32_t available = 0;
    if (s_F.opened && UsbDev_MidiRxAvailable(0, &available) == 0) {
        // Never more than the caller's buffer holds: with 1500 bytes waiting and a size of 1024, n
        // is 1024 and more becomes 1.
        const uint32_t n = available < r->size ? available : r->size;
        uint32_t got = 0;
        success = UsbDev_MidiReceive(0, r->buffer, n, &got) == 0 ? 1 : 0;
        count = got;
        more = available > r->size ? 1 : 0;
    }
    r->success = success;
    r->count = count;
    r->more = more;
    taskENTER_CRITICAL();
    // The slot is freed only after the buffer and results are written, and the semaphore comes
    // last, so the waiter reads finished values.
    s_F.midiRxRequest = nullptr;
    taskEXIT_CRITICAL();
    xSemaphoreGive(UsbMidi_RxDoneSem());
}

void Send()
{
    taskENTER_CRITICAL();
    UsbFuncMidiRequest* r = s_F.midiTxRequest;
    taskEXIT_CRITICAL();
    if (!r)
        return;
    if (s_F.opened && UsbDev_MidiSend(0, r->buffer, r->size) == 0)
        return;  // the stack's hook completes it
    CompleteSend(0, 0, r);
}

void Cancel()
{
    taskENTER_CRITICAL();
    UsbFuncMidiRequest* r = s_F.midiTxRequest;
    taskEXIT_CRITICAL();
    if (!r)
        return;
    // Should a hook complete the request during this call, the CompleteSend below finds the slot
    // changed and does nothing.
    UsbDev_MidiCancel();
    CompleteSend(0, 0, r);
}

void Task(void*)
{
    for (;;) {
        uint32_t id;
        if (xQueueReceive(s_F.queue, &id, portMAX_DELAY) != pdPASS)
            continue;
        // Cleared before the delay, so one hold delays one message.
        if (const uint32_t hold = s_HoldMs) {
            s_HoldMs = 0;
            vTaskDelay(pdMS_TO_TICKS(hold));
        }
        switch (id) {
        case kMsgOpen:
            Open();
            break;
        case kMsgClose:
            Close();
            break;
        case kMsgPoll:
            if (s_F.opened)
                UsbDev_Poll();
            break;
        case kMsgMidiReceive:
            Receive();
            break;
        case kMsgMidiSend:
            Send();
            break;
        case kMsgMidiCancel:
            Cancel();
            break;
        // The stream cannot go on without an active connection, so the bridge is switched off;
        // UsbFunc_OnStreamFormat switches it on again.
        case kMsgDisconnected:
        case kMsgInactive:
        case kMsgBusReset:
            if (s_F.opened)
                UsbAudioBridge_SetEnabled(0);
            break;
        default:  // 6 and 8 need nothing; others are ignored
            break;
        }
    }
}

void PollTick(TimerHandle_t)
{
    // Polls yield to other messages: with 12 of the 16 slots taken only 4 are free and the tick is
    // skipped, without counting as a dropped message.
    if (uxQueueSpacesAvailable(s_F.queue) >= kPollFreeRoom)
        Post(kMsgPoll);
}

// Installs r as the pending request of slot; whether it was free.
bool Install(UsbFuncMidiRequest** slot, UsbFuncMidiRequest* r)
{
    // Test and store share one critical section; otherwise two callers could both find the slot
    // free.
    taskENTER_CRITICAL();
    const bool free = *slot == nullptr;
    if (free)
        *slot = r;
    taskEXIT_CRITICAL();
    return free;
}

void Withdraw(UsbFuncMidiRequest** slot, UsbFuncMidiRequest* r)
{
    taskENTER_CRITICAL();
    // Only the caller's own request is taken back, never one that another caller has installed.
    if (*slot == r)
        *slot = nullptr;
    taskEXIT_CRITICAL();
}

}  // namespace

void usb_func_hw_init(void)
{
    s_F.midiRxRequest = s_F.midiTxRequest = nullptr;
    s_F.midiReady = 0;
    s_F.opened = 0;
    std::memset(s_WorkArea, 0, sizeof s_WorkArea);
    // The hooks may use FreeRTOS calls from this interrupt, so its priority must stay within the
    // range the kernel allows for such calls.
    NVIC_SetPriority(static_cast<IRQn_Type>(kUsbIrqLine), 11);
    UsbDev_Init();
}

void usb_func_init(void)
{
    s_F.queue = xQueueCreate(kQueueLength, sizeof(uint32_t));
    Check(s_F.queue != nullptr, "usbfunc_msgque_handle != NULL");
    s_F.mutex = xSemaphoreCreateMutex();
    Check(s_F.mutex != nullptr, "usbfunc_mutex_handle != NULL");
    s_F.pollTimer = xTimerCreate("usb func polling timer", 5, pdTRUE, nullptr, PollTick);
    Check(s_F.pollTimer != nullptr, "usbfunc_poll_timer_handle != NULL");
    s_F.startStopSem = xSemaphoreCreateBinary();
    Check(s_F.startStopSem != nullptr, "usbfunc_start_stop_sem_handle != NULL");
    s_F.task = nullptr;
    // Created last, since the task may run at once and begins by waiting on the queue.
    xTaskCreate(Task, "usb func task", 2048, nullptr, 27, &s_F.task);
    Check(s_F.task != nullptr, "usbfunc_task_handle != NULL");
}

// Blocks the caller for up to two seconds. It must not run on the usb func task, which would then
// wait for an acknowledgement only it can give.
uint32_t usb_func_start(const UsbOpenParams* params)
{
    // The copy is made before the message is posted, so that Open reads these parameters and the
    // caller's structure may go away.
    xSemaphoreTake(s_F.mutex, portMAX_DELAY);
    s_F.params = *params;
    xSemaphoreGive(s_F.mutex);
    Drain(s_F.startStopSem);
    if (!Post(kMsgOpen)) {
        s_F.sendFailures++;
        return 0;
    }
    if (xSemaphoreTake(s_F.startStopSem, pdMS_TO_TICKS(kStartStopMs)) == pdPASS)
        return 1;
    // Only the task calls the stack: it closes after the late open.
    s_F.startStopTimeouts++;
    Post(kMsgClose);
    return 0;
}

uint32_t usb_func_stop(void)
{
    Drain(s_F.startStopSem);
    if (!Post(kMsgClose)) {
        s_F.sendFailures++;
        return 0;
    }
    if (xSemaphoreTake(s_F.startStopSem, pdMS_TO_TICKS(kStartStopMs)) == pdPASS)
        return 1;
    s_F.startStopTimeouts++;  // the close stays queued for the task
    return 0;
}

void UsbFunc_MidiIsReady(uint8_t* ready)
{
    // A closed layer answers ready, so a caller must still expect UsbFunc_MidiReceive to refuse.
    taskENTER_CRITICAL();
    *ready = s_F.opened ? s_F.midiReady : 1;
    taskEXIT_CRITICAL();
}

uint32_t UsbFunc_MidiReceive(UsbFuncMidiRequest* request)
{
    if (!s_F.opened || !request || !request->buffer)
        return 0;
    const bool mine = Install(&s_F.midiRxRequest, request);
    // A second request is refused; the message still serves the first.
    if (!Post(kMsgMidiReceive)) {
        s_F.sendFailures++;
        // Without the message nothing would complete the request, so it is withdrawn, but only if
        // this call installed it.
        if (mine)
            Withdraw(&s_F.midiRxRequest, request);
        return 0;
    }
    return mine ? 1 : 0;
}

uint32_t UsbFunc_MidiSend(UsbFuncMidiRequest* request)
{
    if (!request || !request->buffer)
        return 0;
    if (!s_F.opened) {  // completed at once, unsent
        request->success = 0;
        request->count = 0;
        return 0;
    }
    // A refused second send posts nothing: the stack refuses a send under
    // way, which would fail the first while it is still sending.
    if (!Install(&s_F.midiTxRequest, request))
        return 0;
    if (!Post(kMsgMidiSend)) {
        s_F.sendFailures++;
        Withdraw(&s_F.midiTxRequest, request);
        return 0;
    }
    return 1;
}

uint32_t UsbFunc_MidiSendCancel(void)
{
    if (!s_F.opened)
        return 0;
    return Post(kMsgMidiCancel) ? 1 : 0;
}

UsbFuncStats UsbFunc_Stats(void)
{
    // The fields are read one after another without a lock, so they may not all belong to the same
    // moment.
    return UsbFuncStats{s_F.opened, s_F.droppedMessages, s_F.lastDroppedMessage, s_F.sendFailures,
                        s_F.startStopTimeouts};
}

void UsbFunc_HoldTaskForTest(uint32_t ms)
{
    s_HoldMs = ms;
}

void UsbFunc_PostForTest(uint32_t id)
{
    // No request is installed, so a MIDI id posted this way acts on whatever is pending, if
    // anything.
    Post(id);
}
