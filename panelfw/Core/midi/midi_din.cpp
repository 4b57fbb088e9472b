/*
 * Moves MIDI between the DIN UART and the rest of the firmware through two byte rings. The receive
 * interrupt fills s_Rx; RxTask drains it in blocks and hands them to MidiPort_Receive, which first
 * calls the port's raw hook MidiDin_Thru and then parses. Depending on the thru setting, that hook
 * queues the bytes for DIN again, passes them through ForwardByte, which rebuilds whole messages
 * for USB, or does both. MidiDin_Send fills s_Tx under s_TxLock and wakes TxTask, which does the
 * blocking UART writes.
 */
#include "panelfw/Core/midi/midi_din.h"

#include "panelfw/Core/hooks/midi_hooks.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/midi/midi_settings.h"
#include "panelfw/Core/midi/midi_usb.h"
#include "panelfw/Core/midi/sysex.h"
#include "panelfw/Core/os.h"
#include "panelfw/Core/uart.h"

#include <cstring>

namespace {

// Empty when read equals write. A writer stops one place short of read, so a full ring holds
// kMidiDinRing - 1 = 1023 bytes.
struct Ring {
    uint8_t bytes[kMidiDinRing];
    uint32_t write;
    uint32_t read;
};

MidiPort s_Port;
Ring s_Rx;
uint8_t s_RxBlock[kMidiDinRing];
Ring s_Tx;
uint8_t s_TxBlock[kMidiDinRing];
uint16_t s_TxCount;
uint32_t s_TxDropped;
uint32_t s_RxEnabled = 1;
SemaphoreHandle_t s_RxSignal;
SemaphoreHandle_t s_TxLock;
SemaphoreHandle_t s_TxSignal;

struct Forward {
    uint8_t buffer[256];
    uint32_t count;
    uint32_t expected;
    uint32_t running;
    uint32_t inSysEx;
    uint32_t inCommon;
};
Forward s_Fwd;

void Stop()
{
    for (;;)
        OS_Sleep(1000);
}

// Forwarded bytes are withheld while the editor's port is the USB port, so they do not land in
// that port's stream.
void ToUsb(const uint8_t* bytes, uint32_t n)
{
    if (SysEx_GetEditorPort() != MidiUsb_Port())
        MidiUsb_RawSend(bytes, n);
}

void ForwardByte(uint8_t b)
{
    Forward& f = s_Fwd;
    // Real-time bytes may come between any two bytes of a message, so they go out at once and
    // leave the state alone.
    if (b >= 0xF8) {
        ToUsb(&b, 1);
    } else if (b == 0xF0) {
        f.buffer[0] = 0xF0;
        f.count = 1;
        f.inSysEx = 1;
        f.inCommon = 0;
        f.running = 0;
    } else if (b == 0xF7) {
        if (f.inSysEx) {
            // Count 255 is the last one with a free place: F7 goes to index 255 and 256 bytes are
            // sent.
            if (f.count <= 255) {
                f.buffer[f.count] = 0xF7;
                ToUsb(f.buffer, f.count + 1);
            } else {
                ToUsb(f.buffer, sizeof f.buffer);
            }
        }
        MidiDin_ResetForward();
    } else if (b >= 0x80 && b <= 0xEF) {
        f.buffer[0] = b;
        f.count = 1;
        f.running = b;
        // Length including the status byte: 0xC5 masks to 0xC0 and gives 2, 0x93 gives 3.
        f.expected = (b & 0xF0) == 0xC0 || (b & 0xF0) == 0xD0 ? 2 : 3;
        f.inSysEx = 0;
        f.inCommon = 0;
    } else if (b == 0xF1 || b == 0xF2 || b == 0xF3) {
        f.buffer[0] = b;
        f.count = 1;
        f.expected = b == 0xF2 ? 3 : 2;
        f.running = 0;
        f.inSysEx = 0;
        f.inCommon = 1;
    } else if (b >= 0xF4) {  // F4, F5, F6
        ToUsb(&b, 1);
        MidiDin_ResetForward();
    } else if (f.inSysEx) {
        if (f.count <= 255)
            f.buffer[f.count++] = b;
    } else if (f.inCommon) {
        f.buffer[f.count++] = b;
        if (f.count == f.expected) {
            ToUsb(f.buffer, f.count);
            MidiDin_ResetForward();
        }
    } else if (f.running != 0) {
        // Running status: after a complete message the count is 0, so the remembered status is put
        // back in front. 90 3C 64 3E 64 leaves as 90 3C 64 and 90 3E 64.
        if (f.count == 0) {
            f.buffer[0] = static_cast<uint8_t>(f.running);
            f.count = 1;
        }
        f.buffer[f.count++] = b;
        if (f.count == f.expected) {
            ToUsb(f.buffer, f.count);
            f.count = 0;
        }
    }
}

void RxTask(void*)
{
    for (;;) {
        OS_SemTake(s_RxSignal, kOsWaitForever);
        for (;;) {
            uint32_t r = s_Rx.read;
            // Acquire pairs with the release in MidiDin_OnRxByte: the bytes before w are visible
            // once w is.
            const uint32_t w = __atomic_load_n(&s_Rx.write, __ATOMIC_ACQUIRE);
            uint32_t n = 0;
            uint32_t moved = 0;
            while (r != w && moved < kMidiDinRing) {
                const uint8_t b = s_Rx.bytes[r];
                r = (r + 1) % kMidiDinRing;
                moved++;
                // Active Sensing (FE) is dropped here, so neither thru, parser nor inspection gets
                // it.
                if (b != 0xFE)
                    s_RxBlock[n++] = b;
            }
            // Published after the copy, since from here on the interrupt may overwrite these
            // places.
            __atomic_store_n(&s_Rx.read, r, __ATOMIC_RELEASE);
            // One signal may stand for many bytes, and more can arrive while a block is handled,
            // so the task waits again when a pass moves nothing.
            if (moved == 0)
                break;
            if (n == 0)
                continue;
            if (__atomic_load_n(&s_RxEnabled, __ATOMIC_RELAXED))
                MidiPort_Receive(&s_Port, s_RxBlock, n);
            if (Inspection_IsMidiTestRunning())
                Inspection_OnMidiReceive(s_RxBlock, n);
        }
    }
}

void TxTask(void*)
{
    for (;;) {
        OS_SemTake(s_TxSignal, kOsWaitForever);
        OS_SemTake(s_TxLock, kOsWaitForever);
        uint16_t n = 0;
        while (s_Tx.read != s_Tx.write) {
            s_TxBlock[n++] = s_Tx.bytes[s_Tx.read];
            s_Tx.read = (s_Tx.read + 1) % kMidiDinRing;
        }
        // The ring is copied out so that the lock is free during the slow UART writes and senders
        // need not wait for them.
        s_TxCount = n;
        OS_SemGive(s_TxLock);
        // In pieces: one blocking write carries what fits in its time-out.
        for (uint32_t at = 0; at < s_TxCount; at += kMidiDinWritePiece) {
            // 600 queued bytes go out as 256, 256 and 88.
            const uint32_t piece = s_TxCount - at < kMidiDinWritePiece ? s_TxCount - at : kMidiDinWritePiece;
            Uart_Write(UART_DIN, s_TxBlock + at, static_cast<uint16_t>(piece));
        }
    }
}

}  // namespace

MidiPort* MidiDin_Port(void)
{
    return &s_Port;
}

// Sole writer of s_Rx.write, as RxTask is of s_Rx.read, so the ring needs no lock. A byte that
// finds the ring full is dropped.
void MidiDin_OnRxByte(uint8_t byte)
{
    const uint32_t w = s_Rx.write;
    const uint32_t next = (w + 1) % kMidiDinRing;
    if (next == __atomic_load_n(&s_Rx.read, __ATOMIC_ACQUIRE))
        return;
    s_Rx.bytes[w] = byte;
    __atomic_store_n(&s_Rx.write, next, __ATOMIC_RELEASE);
}

void MidiDin_Init(void)
{
    if (OS_SemCreate(&s_RxSignal, 0) != kOsOk || OS_SemCreate(&s_TxLock, 1) != kOsOk ||
        OS_SemCreate(&s_TxSignal, 0) != kOsOk)
        Stop();
    // MidiDin_OnRxByte gives no semaphore itself; s_RxSignal, which wakes RxTask, is passed to the
    // UART here and must exist by then.
    const UartConfig config = Uart_DinMidiConfig(MidiDin_OnRxByte, s_RxSignal, nullptr);
    Uart_Open(&config);
    MidiDin_InitPort();
    MidiSettings_Init();
    OS_TaskCreate(TxTask, "MIDI Tx", 1024, nullptr, 18, nullptr);  // stops the firmware on failure
    OS_TaskCreate(RxTask, "MIDI Rx", 1024, nullptr, 27, nullptr);
}

// MidiPort_Reset does not touch flags, send functions, hook or chunk size, so they are set here.
void MidiDin_InitPort(void)
{
    MidiPort_Reset(&s_Port, kMidiPortDin);
    s_Port.flags = kMidiPortFlagRawHook;
    s_Port.send = MidiDin_Send;
    s_Port.rawSend = nullptr;
    s_Port.rawHook = MidiDin_Thru;
    s_Port.largestChunk = static_cast<int32_t>(kMidiDinRing);
    MidiDin_ResetForward();
}

int32_t MidiDin_Send(const uint8_t* bytes, uint32_t length)
{
    if (length > 0 && bytes) {
        OS_SemTake(s_TxLock, kOsWaitForever);
        for (uint32_t i = 0; i < length; i++) {
            const uint32_t next = (s_Tx.write + 1) % kMidiDinRing;
            // With 10 free places a 12-byte message stores 10 bytes and adds 2 to the drop count.
            if (next == s_Tx.read) {
                s_TxDropped += length - i;
                break;
            }
            s_Tx.bytes[s_Tx.write] = bytes[i];
            s_Tx.write = next;
        }
        OS_SemGive(s_TxLock);
    }
    OS_SemGive(s_TxSignal);
    return 0;
}

uint32_t MidiDin_TxDropped(void)
{
    return s_TxDropped;
}

void MidiDin_DisableRx(void)
{
    __atomic_store_n(&s_RxEnabled, 0u, __ATOMIC_RELAXED);
}

void MidiDin_Thru(const uint8_t* bytes, uint32_t length)
{
    if (Inspection_IsActive())
        return;
    const uint32_t mode = MidiSettings_InThru();
    // Bit 0 repeats the input on DIN, bit 1 forwards it to USB; 3 does both.
    if (mode & 1)
        MidiDin_Send(bytes, length);
    if (mode & 2) {
        for (uint32_t i = 0; i < length; i++)
            ForwardByte(bytes[i]);
    }
}

// With running at 0, data bytes are ignored until the next status byte.
void MidiDin_ResetForward(void)
{
    s_Fwd.count = 0;
    s_Fwd.running = 0;
    s_Fwd.inSysEx = 0;
    s_Fwd.inCommon = 0;
}
