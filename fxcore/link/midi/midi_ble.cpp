// Channel 4: the Bluetooth MIDI relay and the MidiData windows.
#include "fxcore/link/midi/midi_ble.h"

#include "common/formats/ipc_cmd.h"
#include "common/formats/midi_data_window.h"
#include "common/kos.h"
#include "fxcore/link/ipc/ipc_link.h"
#include "fxcore/link/midi/midi_ble_testing.h"
#include "fxcore/link/midi/midi_data.h"
#include "fxcore/link/midi/midi_port.h"
#include "fxcore/net/ble/ble_task.h"
#include "platform/shm_window/phys_map.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <semaphore.h>
#include <unistd.h>

namespace {

// Relays MIDI between the Bluetooth task and channel 4, and answers the requests for the shared
// MidiData windows. MidiBle_OnBleRx puts received bytes in a ring and wakes a thread that sends
// them on in chunks, so the producer does not wait for the link. In the other direction
// MidiBle_OnBleTx sends at once and reports the result. MidiBle_Init maps the windows and starts
// the thread before it registers the Bluetooth callbacks.
MidiDataWindow* s_ToPanel = nullptr;
MidiDataWindow* s_ToCore = nullptr;
bool s_Initialised = false;
// Kept apart from s_Initialised because MidiBle_ResetForTest clears only that one: the next
// MidiBle_Init then finds the thread and semaphore still in use and creates neither again.
bool s_ThreadStarted = false;

// One producer (the Bluetooth host's thread), one consumer ("MidiBleRx"):
// each side writes only its own index; indices are published with release.
uint8_t s_Ring[kMidiBleRingSize];
// Equal indices mean an empty ring, so one slot stays free and it holds at most kMidiBleRingSize -
// 1 bytes.
std::atomic<uint32_t> s_Write{0};
std::atomic<uint32_t> s_Read{0};
sem_t s_Wake;

// -1 matches neither 0 nor 1, so the first link report is always sent.
std::atomic<int> s_LastLink{-1};
std::atomic<int> s_LastMax{-1};

int (*s_SendFn)(const IpcMessage*) = nullptr;

int Send(uint32_t cmd, uint32_t kind, const void* data, uint32_t length)
{
    const IpcMessage m = {cmd, kind, 0, length, static_cast<const uint8_t*>(data)};
    return s_SendFn ? s_SendFn(&m) : IpcLink_Send(IPC_CH_MIDI, &m);
}

void Notify(uint32_t cmd, const void* data, uint32_t length)
{
    if (Send(cmd, NTF, data, length) != 0)
        std::printf("[MidiBle] ntf send failed : cmd=%u size=%d\n", cmd, static_cast<int>(length));
}

MidiDataWindow* MapWindow(uint64_t phys, const char* what)
{
    const int fd = PhysMap_Open();
    if (fd < 0) {
        std::printf("[MidiBle] %smididata open(/dev/mem) failed\n", what);
        return nullptr;
    }
    void* map = PhysMap_MapFd(fd, phys, kMidiDataWindowSize);
    close(fd);
    if (!map)
        std::printf("[MidiBle] %smididata mmap(0x%08lX) failed\n", what, static_cast<unsigned long>(phys));
    return static_cast<MidiDataWindow*>(map);
}

void* RxThread(void*)
{
    uint8_t chunk[kMidiBleChunk];
    for (;;) {
        SemWait(&s_Wake);
        // Drains the ring completely for one wake-up. Posts left over from data already sent only
        // cause an empty pass.
        for (;;) {
            const uint32_t w = s_Write.load(std::memory_order_acquire);
            uint32_t r = s_Read.load(std::memory_order_relaxed);
            uint32_t n = 0;
            while (r != w && n < kMidiBleChunk) {
                chunk[n++] = s_Ring[r];
                r = (r + 1) % kMidiBleRingSize;
            }
            if (n == 0)
                break;
            // Released before the send, which may block on a full mailbox: the bytes are already
            // in chunk, and the producer gets their room back.
            s_Read.store(r, std::memory_order_release);
            Notify(IPC_MIDI_MidiLinkBleRx, chunk, n);
        }
    }
    return nullptr;
}

void Reply(uint32_t cmd, std::initializer_list<uint32_t> words)
{
    uint8_t p[8];
    uint32_t n = 0;
    for (uint32_t w : words)
        IpcMessage_WriteU32(p + 4 * n++, w);
    Send(cmd, RES, p, 4 * n);
}

}  // namespace

void MidiBle_Init(void)
{
    if (s_Initialised)
        return;
    if (!s_ToPanel) {
        s_ToPanel = MapWindow(kMidiDataWindowToPanel, "");
        if (s_ToPanel) {
            s_ToPanel->guard = kMidiDataWindowGuard;
            // The fence keeps the guard's store ahead of the magic, so the magic appears only once
            // the guard is in place.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            std::memcpy(s_ToPanel->magic, "LUBM", 4);
            uint32_t magic;
            std::memcpy(&magic, s_ToPanel->magic, 4);
            std::printf("[MidiBle] mididata shm 0x%08lX magic=0x%08X guard=0x%08X\n",
                        static_cast<unsigned long>(kMidiDataWindowToPanel), magic, s_ToPanel->guard);
        }
    }
    // A window that cannot be mapped stays null and does not stop the relay from starting.
    if (!s_ToCore)
        s_ToCore = MapWindow(kMidiDataWindowToCore, "rx ");
    MidiPort_Init(&g_MidiPortNotify);
    s_Write.store(0);
    s_Read.store(0);
    if (!s_ThreadStarted) {
        SemCreate(&s_Wake, 0);
        pthread_t thread;
        if (TaskCreate(RxThread, "MidiBleRx", 16384, nullptr, kTaskPrioNormal, &thread) != 0) {
            std::printf("[MidiBle] rx task create failed\n");
            // Both flags are still clear here, so a later call tries again.
            return;
        }
        s_ThreadStarted = true;
    }
    // Registered after the semaphore and thread exist, since the receive callback posts the
    // semaphore.
    BleTask_SetMidiRxCallback(MidiBle_OnBleRx);
    BleTask_SetMidiLinkCallback(MidiBle_OnLink);
    s_Initialised = true;
}

void MidiBle_OnBleRx(const uint8_t* data, uint16_t length)
{
    if (!data || length == 0)
        return;
    const uint32_t r = s_Read.load(std::memory_order_acquire);
    uint32_t w = s_Write.load(std::memory_order_relaxed);
    std::size_t i = 0;
    for (; i < length; ++i) {
        const uint32_t next = (w + 1) % kMidiBleRingSize;
        // Full: the bytes that do not fit are dropped, and unread ones are never overwritten.
        if (next == r)
            break;
        s_Ring[w] = data[i];
        w = next;
    }
    s_Write.store(w, std::memory_order_release);
    if (i < length)
        std::printf("[MidiBle] rx ring full. dropped %zu bytes\n", static_cast<std::size_t>(length - i));
    sem_post(&s_Wake);
}

void MidiBle_OnLink(int connected, unsigned maxPayload)
{
    const int c = connected ? 1 : 0;
    if (c != s_LastLink.load()) {
        s_LastLink.store(c);
        // Forgets the size, so that a new connection reports its maximum payload even when it
        // equals the previous one.
        s_LastMax.store(-1);
        std::printf("[MidiBle] link -> %d\n", c);
        const uint8_t b = static_cast<uint8_t>(c);
        Notify(IPC_MIDI_MidiLinkPortState, &b, 1);
    }
    const int m = static_cast<int>(maxPayload);
    if (m > 0 && m != s_LastMax.load()) {
        s_LastMax.store(m);
        std::printf("[MidiBle] max payload -> %d\n", m);
        // Low byte first: 509 goes out as FD 01.
        const uint8_t p[2] = {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8)};
        Notify(IPC_MIDI_MidiLinkMaxPayload, p, 2);
    }
}

void MidiBle_OnBleTx(const IpcMessage* message)
{
    const int m = static_cast<int>(BleTask_MidiMaxPayloadGet());
    // Stays -1 for an empty message or a payload limit of 0; a notification goes back in every
    // case, carrying this as 0xFFFFFFFF.
    int32_t r = -1;
    if (message && message->data && message->length > 0) {
        const int len = static_cast<int>(message->length);
        if (m > 0) {
            // An over-long message is only logged here; it is still handed on, and the send's own
            // status is reported.
            if (len > m)
                std::printf("[MidiBle] TX over max payload : %d > %d\n", len, m);
            r = BleTask_MidiSend(message->data, static_cast<uint16_t>(message->length));
            if (r != 0)
                std::printf("[MidiBle] TX failed : %d bytes status=%d\n", len, r);
        } else {
            std::printf("[MidiBle] TX dropped : not connected (%d bytes)\n", len);
        }
    }
    uint8_t p[4];
    IpcMessage_WriteU32(p, static_cast<uint32_t>(r));
    Notify(IPC_MIDI_MidiLinkBleTxDone, p, 4);
}

void MidiBle_OnPrepare(const IpcMessage* message)
{
    if (!message || !message->data || message->length < 8) {
        Reply(IPC_MIDI_MidiDataPrepareReq, {1, 0});
        return;
    }
    uint32_t size = 0;
    const uint32_t rc = MidiData_Prepare(IpcMessage_ReadU32(message->data), IpcMessage_ReadU32(message->data + 4), &size);
    // Any failure code is reduced to 1 and the size forced to 0; MidiBle_OnApply, by contrast,
    // returns its code unchanged.
    Reply(IPC_MIDI_MidiDataPrepareReq, {rc == 0 ? 0u : 1u, rc == 0 ? size : 0u});
}

void MidiBle_OnApply(const IpcMessage* message)
{
    if (!message || !message->data || message->length < 12) {
        Reply(IPC_MIDI_MidiDataApply, {9});
        return;
    }
    Reply(IPC_MIDI_MidiDataApply,
          {MidiData_Apply(IpcMessage_ReadU32(message->data), IpcMessage_ReadU32(message->data + 4),
                          IpcMessage_ReadU32(message->data + 8))});
}

void MidiBle_Notify(const uint8_t* bytes, int count)
{
    // A larger block is dropped whole, not split, while a negative count is sent as an empty
    // notification.
    if (count > static_cast<int>(kIpcMaxPayload)) {
        std::printf("[MidiBle] ntf size over : cmd=%u size=%d\n", static_cast<unsigned>(IPC_MIDI_MidiLinkBleRx), count);
        return;
    }
    if (count < 0)
        count = 0;
    Notify(IPC_MIDI_MidiLinkBleRx, bytes, static_cast<uint32_t>(count));
}

// Null until MidiBle_Init has mapped it, and after a failed mapping or a reset.
MidiDataWindow* MidiBle_WindowToPanel(void)
{
    return s_ToPanel;
}

MidiDataWindow* MidiBle_WindowToCore(void)
{
    return s_ToCore;
}

void MidiBle_SetSendForTest(int (*fn)(const IpcMessage*))
{
    s_SendFn = fn;
}

void MidiBle_ResetForTest(void)
{
    if (s_ToPanel)
        PhysMap_Unmap(s_ToPanel, kMidiDataWindowSize);
    if (s_ToCore)
        PhysMap_Unmap(s_ToCore, kMidiDataWindowSize);
    s_ToPanel = s_ToCore = nullptr;
    s_LastLink.store(-1);
    s_LastMax.store(-1);
    s_Initialised = false;
}
