// The computer's MIDI port on the instrument's USB-MIDI function: what a
// script queues (bytes its driver packs, or packets as they are) goes out on
// 0x03 as 4-byte event packets, what comes on 0x84 is kept, unpacked, until
// read.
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
constexpr uint32_t kOutWaitMs = 10000;  // a busy instrument NAKs; a driver waits

struct Port {
    std::mutex mu;  // the queues: the task and the commands
    std::vector<uint8_t> out;
    std::vector<uint8_t> in;
    UsbHostMidiPacker driver;  // the driver's packing state (under mu)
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
        // One piece out, then what came in: a long write does not keep the
        // instrument's answers waiting.
        std::vector<uint8_t> out;
        {
            std::lock_guard<std::mutex> lk(s_M.mu);
            const size_t n = s_M.out.size() < kOutPiece ? s_M.out.size() : kOutPiece;
            out.assign(s_M.out.begin(), s_M.out.begin() + n);
            s_M.out.erase(s_M.out.begin(), s_M.out.begin() + n);
        }
        if (!out.empty()) {
            const int rc = UsbHostSim_BulkOut(0x03, out.data(), static_cast<uint32_t>(out.size()), kOutWaitMs);
            if (rc != 0) {
                std::lock_guard<std::mutex> lk(s_M.mu);
                std::printf("[usb host] midi: send %d, %zu bytes dropped\n", rc, out.size() + s_M.out.size());
                s_M.out.clear();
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

}  // namespace

int UsbHostSim_MidiOpen(void)
{
    if (s_M.task)
        return 0;
    {
        std::lock_guard<std::mutex> lk(s_M.mu);
        s_M.out.clear();
        s_M.in.clear();
        s_M.driver = UsbHostMidiPacker{};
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
    if (!s_M.task || s_M.stop)
        return -1;
    std::lock_guard<std::mutex> lk(s_M.mu);
    UsbHostSim_MidiPackBytes(&s_M.driver, 0, bytes, &s_M.out);
    return 0;
}

int UsbHostSim_MidiSendPackets(const std::vector<uint8_t>& packets)
{
    if (!s_M.task || s_M.stop || packets.size() % 4 != 0)
        return -1;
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
    s_M.driver = UsbHostMidiPacker{};
    s_M.stop = false;
    s_M.state = 0;
    s_M.task = false;
}
