/*
 * Moves fixed-size message items between callers, per-channel queues and the virtual UART.
 * Ipc_Send packs an outgoing message into an item and the channel's TxTask transmits it with
 * retries; incoming items arrive in a process queue shared with the VUart layer, and ProcessTask
 * hands them to the channel's registered handler. Ipc_Init must come first, and it leaves RxTask
 * suspended: until Ipc_PumpUntilIdle resumes it, the caller of that function does the polling.
 * Channels 2 and 4 have dispatchers that look up a further handler by command and kind.
 */
#include "panelfw/Core/ipc.h"

#include "panelfw/Core/log.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/vuart.h"
#include "platform/freertos/platform_halt.h"
#include "platform/openamp/openamp.h"

#include <cstring>

IpcCellHandler g_IpcCh2Table[kIpcCmdCount * kIpcKindCount];
IpcCellHandler g_IpcCh4Table[kIpcMidiCmdCount * kIpcKindCount];

namespace {

struct IpcLink {
    QueueHandle_t processQueue[kIpcChannelCount];
    IpcChannelHandler handler[kIpcChannelCount];
    QueueHandle_t txQueue[kIpcChannelCount];
    uint32_t txDropCount[kIpcChannelCount];
    SemaphoreHandle_t rxSem;
    TaskHandle_t rxTask;
    uint32_t linkUp;
    uint32_t handshakeDone;
};

IpcLink s_Link;
// Indexed by channel; channel 1 gets 30 in both tables, level with the receive task.
const uint32_t kTxPrio[kIpcChannelCount] = {18, 30, 18, 18, 18};
const uint32_t kProcPrio[kIpcChannelCount] = {26, 30, 26, 26, 26};

void TxTask(void* param)
{
    // One function serves all channels: the channel number is the parameter's value itself, not
    // something it points to.
    const uint32_t ch = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    uint8_t item[kIpcItemSize];
    for (;;) {
        OS_QueueReceive(s_Link.txQueue[ch], item);
        // The header's fourth word is the payload length, so only the used part of the item goes
        // out.
        const uint32_t length = IpcMessage_ReadU32(item + 12);
        uint32_t fails = 0;
        while (VUart_Transmit(ch, item, kIpcHeaderSize + length) != 0) {
            // The hundredth failure gives the message up, after 99 calls of OS_Sleep(1); later
            // messages on this channel wait meanwhile. fails is then 100, which also keeps the
            // retry log below silent.
            if (++fails == 100) {
                __atomic_fetch_add(&s_Link.txDropCount[ch], 1, __ATOMIC_RELAXED);
                Log_Print(0, "[IPC] tx drop ch=%lu cmd=%lu", static_cast<unsigned long>(ch),
                          static_cast<unsigned long>(IpcMessage_ReadU32(item)));
                break;
            }
            OS_Sleep(1);
        }
        if (fails > 0 && fails < 100)
            Log_Print(0, "[IPC] tx ch=%lu cmd=%lu sent after %lu retries", static_cast<unsigned long>(ch),
                      static_cast<unsigned long>(IpcMessage_ReadU32(item)), static_cast<unsigned long>(fails));
    }
}

void ProcessTask(void* param)
{
    const uint32_t ch = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    uint8_t item[kIpcItemSize];
    for (;;) {
        OS_QueueReceive(s_Link.processQueue[ch], item);
        IpcChannelHandler h = s_Link.handler[ch];
        // Without a handler the item is still taken and dropped, so the queue does not fill up.
        if (!h)
            continue;
        const IpcMessage m = IpcMessage_UnpackHeader(item);
        // The payload points into this task's own buffer, which the next item overwrites; a
        // handler must copy what it wants to keep.
        const IpcMsgRef ref = {m.cmd, m.kind, m.status, m.length, m.length ? item + kIpcHeaderSize : nullptr};
        h(&ref, ref.payload, ref.length);
    }
}

void RxTask(void*)
{
    for (;;) {
        OS_SemTake(s_Link.rxSem, kOsWaitForever);
        VUart_Poll();
    }
}

void Dispatch(IpcCellHandler* table, uint32_t count, const IpcMsgRef* ref)
{
    // Both bounds matter: too large a kind would land in the cells of a later command.
    if (!ref || ref->cmd >= count || ref->kind >= kIpcKindCount)
        return;
    // With three kinds, command 5 and kind 2 select cell 17.
    IpcCellHandler cell = table[ref->cmd * kIpcKindCount + ref->kind];
    if (cell)
        cell(ref);
}

}  // namespace

int32_t Ipc_Init(void)
{
    OS_SemCreate(&s_Link.rxSem, 0);
    for (uint32_t ch = 0; ch < kIpcChannelCount; ch++) {
        if (OS_QueueCreate(&s_Link.txQueue[ch], kIpcQueueDepth, kIpcItemSize) != kOsOk ||
            OS_QueueCreate(&s_Link.processQueue[ch], kIpcQueueDepth, kIpcItemSize) != kOsOk)
            Platform_Halt("Ipc_Init: queue");
        void* param = reinterpret_cast<void*>(static_cast<uintptr_t>(ch));
        OS_TaskCreate(TxTask, "IPC Tx", 1024, param, kTxPrio[ch], nullptr);
        OS_TaskCreate(ProcessTask, "IPC Process", 2048, param, kProcPrio[ch], nullptr);
    }
    OS_TaskCreate(RxTask, "IPC Rx", 1024, nullptr, 30, &s_Link.rxTask);
    // Keeps the task from polling before VUart_Init has run; Ipc_PumpUntilIdle lets it go.
    vTaskSuspend(s_Link.rxTask);
    VUartLinks links = {&s_Link.rxSem, {}};
    for (uint32_t ch = 0; ch < kIpcChannelCount; ch++)
        links.processQueue[ch] = &s_Link.processQueue[ch];
    const int32_t rc = VUart_Init(&links);
    __atomic_store_n(&s_Link.linkUp, 1, __ATOMIC_RELEASE);
    return rc;
}

int32_t Ipc_Send(uint32_t ch, const IpcMsgRef* msg)
{
    if (ch >= kIpcChannelCount || !msg || !__atomic_load_n(&s_Link.linkUp, __ATOMIC_ACQUIRE))
        return -1;
    if (msg->length > kIpcMaxPayload) {
        Log_Print(0, "[IPC] send size over: ch=%lu cmd=%lu size=%lu (max=%d)", static_cast<unsigned long>(ch),
                  static_cast<unsigned long>(msg->cmd), static_cast<unsigned long>(msg->length),
                  static_cast<int>(kIpcMaxPayload));
        return -2;
    }
    uint8_t item[kIpcItemSize];
    const IpcMessage m = {msg->cmd, msg->kind, msg->status, msg->length, msg->payload};
    // The item carries its own copy of the payload, so the caller may reuse its buffer once this
    // function returns.
    IpcMessage_ToItem(&m, item);
    return OS_QueueSend(s_Link.txQueue[ch], item) == kOsOk ? 0 : -1;
}

void Ipc_SetChannelHandler(uint32_t ch, IpcChannelHandler handler)
{
    if (ch < kIpcChannelCount)
        s_Link.handler[ch] = handler;
}

void Ipc_SetHandshakeDone(void)
{
    __atomic_store_n(&s_Link.handshakeDone, 1, __ATOMIC_RELEASE);
}

uint32_t Ipc_IsHandshakeDone(void)
{
    return __atomic_load_n(&s_Link.handshakeDone, __ATOMIC_ACQUIRE);
}

void Ipc_PumpUntilIdle(void)
{
    // The sleep between polls gives other tasks time to work; only when a poll returns 0 does the
    // receive task take over.
    while (VUart_Poll() != 0)
        OS_Sleep(1);
    vTaskResume(s_Link.rxTask);
}

int32_t Ipc_CloseEndpoints(void)
{
    return VUart_CloseEndpoints();
}

uint32_t Ipc_TxDropCount(uint32_t ch)
{
    return ch < kIpcChannelCount ? __atomic_load_n(&s_Link.txDropCount[ch], __ATOMIC_RELAXED) : 0;
}

int32_t Ipc_TakeQueued(uint32_t ch, uint8_t* item)
{
    // The queue handle is null until Ipc_Init has created it. An item taken here leaves the queue,
    // so TxTask will not send it.
    if (ch >= kIpcChannelCount || !s_Link.txQueue[ch])
        return -1;
    return OS_QueueReceiveTimeout(s_Link.txQueue[ch], item, 0) == kOsOk ? 0 : -1;
}

void Ipc_OnChannel0(const IpcMsgRef*, const uint8_t*, uint32_t) {}

// Channel 1's commands: 1 is the ping; up to 3 are known and ignored.
constexpr uint32_t kCh1Ping = 1;
constexpr uint32_t kCh1LastKnown = 3;

void Ipc_OnChannel1(const IpcMsgRef* ref, const uint8_t*, uint32_t)
{
    if (!ref)
        return;
    if (ref->cmd == kCh1Ping && ref->kind == REQ) {
        const IpcMsgRef pong = {kCh1Ping, RES, 0, 0, nullptr};
        Ipc_Send(IPC_CH_EVENT, &pong);
    } else if (ref->cmd > kCh1LastKnown) {
        Log_Print(0, "[IPC] ch1 unknown cmd=%lu", static_cast<unsigned long>(ref->cmd));
    }
}

void Ipc_DispatchCh2(const IpcMsgRef* ref, const uint8_t*, uint32_t)
{
    Dispatch(g_IpcCh2Table, kIpcCmdCount, ref);
}

void Ipc_DispatchCh4(const IpcMsgRef* ref, const uint8_t*, uint32_t)
{
    Dispatch(g_IpcCh4Table, kIpcMidiCmdCount, ref);
}

void Ipcc_RxIrqHandler(void)
{
    // The HAL handler services the mailbox first; the polling itself is left to RxTask, outside
    // interrupt context.
    HAL_IPCC_RX_IRQHandler(&hipcc);
    BaseType_t woken = pdFALSE;
    OS_SemGiveFromISR(s_Link.rxSem, &woken);
    portYIELD_FROM_ISR(woken);
}
