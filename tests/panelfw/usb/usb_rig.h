/*
 * Lets a test call device code that must run in a task, and gathers what the device reports.
 * InTask hands a step to a new task through g_Step, advances virtual time and reads the result
 * from g_StepRc. Tests call Open, then Enumerate, then Control or Get, while the Record callbacks
 * append completions to g_Done. These globals sit in an unnamed namespace, so each source that
 * includes the header has its own copy.
 */
#pragma once
// The USB tests' world: the controller model and the simulated computer in
// virtual time, the device opened by the test opener and started from a
// task of its own, and control transfers by the computer.
#include "panelfw/usb/usb_core.h"
#include "panelfw/usb/usb_desc.h"
#include "panelfw/usb/usb_dma.h"
#include "panelfw/usb/usb_hw_regs.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/usb_host_sim/usb_host_sim.h"
#include "support/panel_sim_fixture.h"
#include "usb_test_opener.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int32_t g_StepRc;
int32_t (*g_Step)(void);

void StepTask(void*)
{
    // The result is stored before the task suspends itself, because a FreeRTOS task function must
    // not return.
    g_StepRc = g_Step();
    vTaskSuspend(nullptr);
}

struct Done {
    uint32_t code;
    int32_t status;
    int32_t ep;
    uint32_t received;
};
std::vector<Done> g_Done;

[[maybe_unused]] void Record(uint32_t code, int32_t status, int32_t ep, uintptr_t info)
{
    g_Done.push_back({code, status, ep, 0});
}
[[maybe_unused]] void RecordCounting(uint32_t code, int32_t status, int32_t ep, uintptr_t info)
{
    // Use this only where info points to a UsbReadResult; the count is copied during the callback,
    // so g_Done keeps no pointer to it.
    g_Done.push_back({code, status, ep, reinterpret_cast<const UsbReadResult*>(info)->received});
}

[[maybe_unused]] uint8_t* Dma(uint32_t offset)
{
    return UsbDma_Arena()->upper + offset;
}

[[maybe_unused]] Bytes Of(const uint8_t* p, size_t n)
{
    return Bytes(p, p + n);
}

class UsbRigTest : public PanelSimTest {
protected:
    void SetUp() override
    {
        PanelSimTest::SetUp();
        Dwc2Sim_Attach();
        UsbHostSim_Init();
        NVIC_SetPriority(kUsbIrqLine, 11);
        SimKernel_SetIrqHandler(kUsbIrqLine, UsbDev_Isr);
        // The list is global and would otherwise carry completions over from the previous test.
        g_Done.clear();
    }
    void TearDown() override
    {
        SimKernel_SetPointHook(nullptr, nullptr);
        UsbHostSim_Capture(nullptr);
        UsbHostSim_Stop();
        // The stop needs a task and advancing time, so it comes before the base class's teardown.
        InTask(UsbCore_Stop, 20);
        PanelSimTest::TearDown();
    }

    int32_t InTask(int32_t (*step)(void), uint32_t ms)
    {
        // A step that has not returned within ms leaves this 1, which Open's check against 0
        // rejects.
        g_StepRc = 1;
        g_Step = step;
        xTaskCreate(StepTask, "Step", 512, nullptr, 20, nullptr);
        SimKernel_Advance(ms);
        return g_StepRc;
    }

    // The device opened and started, the computer on the cable.
    // Runs between the preparation and the start (class opens).
    virtual void BeforeStart() {}
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
    // fatal failure.
    void Open(uint16_t product, uint32_t speed)
    {
        ASSERT_EQ(UsbTestOpener_Prepare(product), kOpenOk);
        BeforeStart();
        ASSERT_EQ(InTask(UsbCore_Start, 80), 0);
        ASSERT_TRUE(UsbCore_IsStarted());
        UsbHostSim_Attach(speed);
        SimKernel_Advance(10);
    }
    void Enumerate(UsbHostDevice* d)
    {
        ASSERT_EQ(UsbHostSim_Enumerate(5, d), 0);
        SimKernel_Advance(2);
    }

    int Control(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length, Bytes* io = nullptr)
    {
        const uint8_t setup[8] = {type,
                                  request,
                                  static_cast<uint8_t>(value),
                                  static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(index),
                                  static_cast<uint8_t>(index >> 8),
                                  static_cast<uint8_t>(length),
                                  static_cast<uint8_t>(length >> 8)};
        // Host to device, an io shorter than length is followed by zeros, and one above 1024 bytes
        // is cut.
        uint8_t data[1024] = {};
        if (io && !(type & 0x80) && !io->empty())
            std::memcpy(data, io->data(), io->size() < sizeof data ? io->size() : sizeof data);
        uint32_t n = 0;
        const int rc = UsbHostSim_Control(setup, data, &n);
        if (io && (type & 0x80))
            *io = Bytes(data, data + n);
        return rc;
    }
    Bytes Get(uint8_t type, uint8_t index, uint16_t length, int* rc = nullptr)
    {
        Bytes b;
        // Request 6 takes the type in the high byte of value: type 3, index 2 gives 0x0302.
        // Strings also carry language 0x0409, US English.
        const int r = Control(0x80, 6, static_cast<uint16_t>(type << 8 | index), type == 3 ? 0x0409 : 0, length, &b);
        if (rc)
            *rc = r;
        return b;
    }
    std::vector<uint32_t> Packets()
    {
        const UsbHostPacketLog* p = UsbHostSim_LastPackets();
        return std::vector<uint32_t>(p->sizes, p->sizes + p->count);
    }
    bool InStalled(uint32_t ep) { return Dwc2Sim_Peek(dwc2::DIEPCTL(ep)) & dwc2::EP_STALL; }
    bool OutStalled(uint32_t ep) { return Dwc2Sim_Peek(dwc2::DOEPCTL(ep)) & dwc2::EP_STALL; }
};

}  // namespace
