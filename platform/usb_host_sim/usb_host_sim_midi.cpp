// The computer's MIDI port on the instrument's USB-MIDI function: what a
// script queues goes out on 0x03 as 4-byte event packets, what comes on 0x84
// is kept, unpacked, until read.
#include "platform/usb_host_sim/usb_host_sim.h"

#include "platform/freertos/freertos.h"
#include "platform/freertos/sim_kernel.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kWaitMs = 30000;
constexpr size_t kKeep = 1 << 20;  // received bytes kept between reads
constexpr uint32_t kOutPiece = 512;

struct Port {
    std::mutex mu;  // the queues: the task and the commands
    std::vector<uint8_t> out;
    std::vector<uint8_t> in;
    volatile bool stop;
    volatile int state;
    bool task;
};
Port s_M;

void Task(void*)
{
    std::printf("[usb host] midi: waiting for the instrument\n");
    UsbHostDevice d;
    if (UsbHostSim_BringUp(kWaitMs, &s_M.stop, &d) != 0) {
        std::printf("[usb host] midi: no instrument\n");
        s_M.state = -1;
        s_M.task = false;
        vTaskSuspend(nullptr);
    }
    s_M.state = 2;
    std::printf("[usb host] midi: up\n");
    while (!s_M.stop) {
        std::vector<uint8_t> out;
        {
            std::lock_guard<std::mutex> lk(s_M.mu);
            out.swap(s_M.out);
        }
        for (size_t at = 0; at < out.size(); at += kOutPiece) {
            const uint32_t n = static_cast<uint32_t>(out.size() - at < kOutPiece ? out.size() - at : kOutPiece);
            const int rc = UsbHostSim_BulkOut(0x03, out.data() + at, n, 1000);
            if (rc != 0) {
                std::printf("[usb host] midi: send %d, %zu bytes dropped\n", rc, out.size() - at);
                break;
            }
        }
        uint8_t b[1024];
        uint32_t got = 0;
        UsbHostSim_BulkIn(0x84, b, sizeof b, &got, nullptr, 1);
        if (got) {
            const std::vector<uint8_t> bytes = UsbHostSim_MidiUnpack(std::vector<uint8_t>(b, b + got), 0);
            std::lock_guard<std::mutex> lk(s_M.mu);
            if (s_M.in.size() + bytes.size() <= kKeep)
                s_M.in.insert(s_M.in.end(), bytes.begin(), bytes.end());
        } else if (out.empty()) {
            UsbHostSim_Pause(1);
        }
    }
    s_M.state = 0;
    s_M.task = false;
    std::printf("[usb host] midi: closed\n");
    vTaskSuspend(nullptr);
}

// The length of the message at m[0] (a status byte) within n bytes, 0 when
// it is not whole.
size_t MessageLength(const uint8_t* m, size_t n)
{
    const uint8_t s = m[0];
    size_t want;
    if (s == 0xF0) {
        for (size_t i = 1; i < n; i++) {
            if (m[i] == 0xF7)
                return i + 1;
            if (m[i] & 0x80)
                return 0;
        }
        return 0;
    }
    if (s < 0x80 || s == 0xF7 || s == 0xF4 || s == 0xF5 || s == 0xF9 || s == 0xFD)
        return 0;
    if (s >= 0xF8 || s == 0xF6)
        want = 1;
    else if (s == 0xF1 || s == 0xF3 || (s >= 0xC0 && s < 0xE0))
        want = 2;
    else
        want = 3;
    if (n < want)
        return 0;
    for (size_t i = 1; i < want; i++)
        if (m[i] & 0x80)
            return 0;
    return want;
}

}  // namespace

int UsbHostSim_MidiOpen(void)
{
    if (s_M.task)
        return 0;
    {
        std::lock_guard<std::mutex> lk(s_M.mu);
        s_M.out.clear();
        s_M.in.clear();
    }
    s_M.stop = false;
    s_M.state = 1;
    s_M.task = true;
    TaskHandle_t t;
    xTaskCreate(Task, "UsbMidiComputer", 4096, nullptr, 5, &t);
    return 0;
}

void UsbHostSim_MidiClose(void)
{
    s_M.stop = true;
}

int UsbHostSim_MidiSend(const std::vector<uint8_t>& bytes)
{
    if (!s_M.task || s_M.stop || bytes.empty())
        return -1;
    std::vector<uint8_t> packets;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = MessageLength(&bytes[at], bytes.size() - at);
        if (!n)
            return -1;
        const std::vector<uint8_t> p =
            UsbHostSim_MidiPack(0, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
        packets.insert(packets.end(), p.begin(), p.end());
        at += n;
    }
    std::lock_guard<std::mutex> lk(s_M.mu);
    s_M.out.insert(s_M.out.end(), packets.begin(), packets.end());
    return 0;
}

std::vector<uint8_t> UsbHostSim_MidiRead(void)
{
    std::vector<uint8_t> in;
    std::lock_guard<std::mutex> lk(s_M.mu);
    in.swap(s_M.in);
    return in;
}

int UsbHostSim_MidiState(void)
{
    return s_M.state;
}

void UsbHostSim_MidiForget(void)
{
    std::lock_guard<std::mutex> lk(s_M.mu);
    s_M.out.clear();
    s_M.in.clear();
    s_M.stop = false;
    s_M.state = 0;
    s_M.task = false;
}
