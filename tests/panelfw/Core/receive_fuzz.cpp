// The panel's receive path on any byte stream: the endpoint's cutter, then
// VUart_OnReceive, then each channel's dispatch. Input: a channel byte, then
// chunks (a length byte, then that many bytes) as the reads bring them.
#include "common/formats/ipc_message.h"
#include "panelfw/Core/ipc.h"
#include "panelfw/Core/vuart.h"
#include "platform/freertos/freertos.h"
#include "platform/openamp/openamp_cut.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

QueueHandle_t s_Queue[5];
volatile uint32_t s_Sum;

void Cell(const IpcMsgRef* ref)
{
    // Every payload byte a cell is given must be readable.
    for (uint32_t i = 0; i < ref->length; i++)
        s_Sum += ref->payload[i];
    if ((ref->length == 0) != (ref->payload == nullptr))
        std::abort();
}

void Setup(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    VUartLinks links = {nullptr, {}};
    for (uint32_t ch = 0; ch < 5; ch++) {
        s_Queue[ch] = xQueueCreate(kIpcQueueDepth, kIpcItemSize);
        links.processQueue[ch] = &s_Queue[ch];
    }
    VUart_SetLinks(&links);
    for (auto& c : g_IpcCh2Table)
        c = Cell;
    for (auto& c : g_IpcCh4Table)
        c = Cell;
}

// What the channel's process task does with each queued item.
void Process(uint32_t ch)
{
    uint8_t item[kIpcItemSize];
    while (xQueueReceive(s_Queue[ch], item, 0) == pdPASS) {
        const IpcMessage m = IpcMessage_UnpackHeader(item);
        if (m.length > kIpcMaxPayload)
            std::abort();
        const IpcMsgRef ref = {m.cmd, m.kind, m.status, m.length, m.length ? item + kIpcHeaderSize : nullptr};
        if (ch == 1)
            Ipc_OnChannel1(&ref, ref.payload, ref.length);
        else if (ch == 2)
            Ipc_DispatchCh2(&ref, ref.payload, ref.length);
        else if (ch == 4)
            Ipc_DispatchCh4(&ref, ref.payload, ref.length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    if (size < 1)
        return 0;
    const uint32_t ch = data[0] % 5;
    std::vector<uint8_t> held;
    size_t at = 1;
    while (at < size) {
        const size_t n = std::min<size_t>(data[at] + 1u, size - at - 1);
        held.insert(held.end(), data + at + 1, data + at + 1 + n);
        at += 1 + n;
        bool all = false;
        const size_t cut = OpenAmpCut_Next(held.data(), held.size(), &all);
        if (cut > held.size())
            std::abort();
        if (cut) {
            VUart_OnReceive(ch, held.data(), static_cast<uint32_t>(cut));
            held.erase(held.begin(), held.begin() + static_cast<long>(cut));
            Process(ch);
        }
    }
    return 0;
}
