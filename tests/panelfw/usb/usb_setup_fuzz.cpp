// SETUP packets and data stages from the computer, through the controller
// model, into the device core and the standard requests. Input: records of
// an op byte (7: bus reset, 6: suspend and resume, else a control transfer
// with the next 8 bytes as SETUP and, host to device, wLength data bytes).
// After each input the device must still answer its device descriptor and
// the model must have seen no fault.
#include "panelfw/usb/usb_core.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_sim.h"
#include "platform/usb_host_sim/usb_host_sim.h"
#include "support/board_fixture.h"
#include "usb_desc_golden.h"
#include "usb_test_opener.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

std::unique_ptr<TestBoard> s_Board;
int32_t s_StartRc = 1;

void StartTask(void*)
{
    s_StartRc = UsbCore_Start();
    vTaskSuspend(nullptr);
}

void Setup(void)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    s_Board = std::make_unique<TestBoard>("", false);
    PanelSimConfig cfg;
    cfg.boardRoot = s_Board->root().c_str();
    cfg.virtualTime = true;
    cfg.callerPriority = 10;
    cfg.board.exitWhenOffline = false;
    if (PanelSim_Boot(&cfg) != 0)
        std::abort();
    Dwc2Sim_Attach();
    UsbHostSim_Init();
    NVIC_SetPriority(kUsbIrqLine, 11);
    SimKernel_SetIrqHandler(kUsbIrqLine, UsbDev_Isr);
    if (UsbTestOpener_Prepare(0x0951) != kOpenOk)
        std::abort();
    xTaskCreate(StartTask, "Start", 512, nullptr, 20, nullptr);
    SimKernel_Advance(80);
    if (s_StartRc != 0)
        std::abort();
    UsbHostSim_Attach(1);  // full speed: one frame event a millisecond
    SimKernel_Advance(10);
    // The kernel's task threads never join an exit: leave at once, with
    // the temporary board removed.
    std::atexit([] {
        s_Board.reset();
        std::fflush(nullptr);
        _exit(0);
    });
}

uint8_t s_Data[65536];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* in, size_t size)
{
    Setup();
    size_t at = 0;
    int transfers = 0;
    while (at < size && transfers < 16) {
        const uint8_t op = in[at++];
        if ((op & 7) == 7) {
            UsbHostSim_Reset();
            SimKernel_Advance(2);
            continue;
        }
        if ((op & 7) == 6) {
            UsbHostSim_Suspend();
            SimKernel_Advance(4);
            UsbHostSim_Resume();
            SimKernel_Advance(2);
            continue;
        }
        if (size - at < 8)
            break;
        uint8_t setup[8];
        std::memcpy(setup, in + at, 8);
        at += 8;
        const uint32_t wLength = static_cast<uint32_t>(setup[6] | setup[7] << 8);
        if (!(setup[0] & 0x80)) {
            const size_t n = size - at < wLength ? size - at : wLength;
            std::memset(s_Data, 0, wLength);
            std::memcpy(s_Data, in + at, n);
            at += n;
        }
        uint32_t got = 0;
        UsbHostSim_Control(setup, s_Data, &got, 10);
        if (got > wLength)
            std::abort();
        transfers++;
    }
    // Back to a known state, and the device still answers.
    UsbHostSim_Reset();
    SimKernel_Advance(2);
    const uint8_t get[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    uint8_t dev[18] = {};
    uint32_t got = 0;
    if (UsbHostSim_Control(get, dev, &got, 50) != 0 || got != 18 || std::memcmp(dev, golden::kDevice0951, 18) != 0) {
        std::fprintf(stderr, "device descriptor lost (%u bytes)\n", got);
        std::abort();
    }
    if (!Dwc2Sim_Errors().empty()) {
        std::fprintf(stderr, "model: %s\n", Dwc2Sim_Errors()[0].c_str());
        std::abort();
    }
    return 0;
}
