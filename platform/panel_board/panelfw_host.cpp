// build/bin/panelfw: the panel firmware on the simulated board. Options set
// the board's inputs and the kind of time:
//   panelfw [--virtual] [--boot-status N] [--panel-ids A,B]
// It needs a BOARD_ROOT other than /, serves the board's run/panelfw.ctl and
// then enters the firmware's main().
#include "platform/panel_board/panel_sim.h"
#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/usb_host_sim/usb_host_sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int Firmware_Main(void);

namespace {

bool Number(const char* s, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 0);
    if (!s[0] || *end || v > 0xFFFFFFFFul)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

int Usage(void)
{
    std::fprintf(stderr, "usage: panelfw [--virtual] [--boot-status N] [--panel-ids A,B]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    PanelSimConfig cfg;
    cfg.controlSocket = true;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--virtual")) {
            cfg.virtualTime = true;
        } else if (!std::strcmp(argv[i], "--boot-status") && i + 1 < argc) {
            if (!Number(argv[++i], &cfg.board.bootStatus))
                return Usage();
        } else if (!std::strcmp(argv[i], "--panel-ids") && i + 1 < argc) {
            char* comma = std::strchr(argv[++i], ',');
            if (!comma)
                return Usage();
            *comma = 0;
            if (!Number(argv[i], &cfg.board.panelIds[0]) || !Number(comma + 1, &cfg.board.panelIds[1]))
                return Usage();
        } else {
            return Usage();
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (PanelSim_Boot(&cfg) != 0)
        return 1;
    // The USB controller and the computer on its cable ("usb ..." commands).
    Dwc2Sim_Attach();
    UsbHostSim_Init();
    UsbHostSim_TimeFromOutside();
    return Firmware_Main();
}
