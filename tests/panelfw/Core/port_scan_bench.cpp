// The Port task's worst scan: scan counter 15 (analogue rows, rows 0 to 4,
// the encoder report) together with the battery's once-a-second
// evaluation, as a share of its 1 ms period. Measured on this computer's
// HAL layer (each pin and counter read is a switch point of the run token).
#include "panelfw/Core/adc.h"
#include "panelfw/Core/ap_timer.h"
#include "panelfw/Core/event.h"
#include "panelfw/Core/port_pins.h"
#include "panelfw/Core/port_scan.h"
#include "panelfw/Core/power.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_sim.h"
#include "support/board_fixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

static void BM_PortWorstScan(benchmark::State& state)
{
    TestBoard board;
    PanelSimConfig cfg;
    cfg.boardRoot = board.root().c_str();
    cfg.virtualTime = true;
    cfg.callerPriority = 10;
    cfg.board.exitWhenOffline = false;
    if (PanelSim_Boot(&cfg) != 0) {
        state.SkipWithError("no panel board");
        return;
    }
    SimKernel_SetIrqHandler(81, Adc1_IrqHandler);
    SimKernel_SetIrqHandler(82, Adc2_IrqHandler);
    Event_Init();
    Port_InitPins();
    Power_Init(0);
    static bool ready;
    ready = false;
    xTaskCreate(
        [](void*) {
            Port_TaskInit();
            ready = true;
            vTaskSuspend(nullptr);
        },
        "Init", 1024, nullptr, 13, nullptr);
    for (int i = 0; i < 400 && !ready; i++)
        SimKernel_Advance(1);
    double ns = 0;
    uint64_t scans = 0;
    for (auto _ : state) {
        Port_SetScanCounters(15, 999);
        const auto t = std::chrono::steady_clock::now();
        Port_Scan();
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t).count();
        scans++;
    }
    state.counters["scan_us"] = ns / scans / 1000.0;
    state.counters["share_of_1ms_pct"] = ns / scans / 1e6 * 100.0;
    PanelSim_Shutdown();
}
BENCHMARK(BM_PortWorstScan);

BENCHMARK_MAIN();
