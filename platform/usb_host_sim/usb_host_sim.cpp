// The simulated computer: frame clock and isochronous polling over the
// controller model's bus side, and the "usb" control commands.
#include "platform/usb_host_sim/usb_host_sim.h"

#include "platform/dwc2_sim/dwc2_sim.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_cmd.h"

#include <cstring>

namespace {

struct IsoPoll {
    uint32_t ep;
    uint32_t outBytes;
    bool skip;
    UsbHostIsoStats stats;
};

struct Host {
    bool attached;
    bool suspended;
    uint32_t speed;
    uint64_t timer;
    uint32_t frames;
    IsoPoll polls[4];
    uint32_t pollCount;
};

Host s_H;
bool s_Registered;
uint8_t s_Data[1024];

void OneFrame(void)
{
    Dwc2Sim_BusFrame();
    s_H.frames++;
    SimKernel_Point();
    for (uint32_t i = 0; i < s_H.pollCount; i++) {
        IsoPoll& p = s_H.polls[i];
        if (p.skip) {
            p.skip = false;
            continue;
        }
        Dwc2Handshake h;
        uint32_t n = 0;
        if (p.ep & 0x80) {
            h = Dwc2Sim_BusIn(p.ep & 0x0F, s_Data, sizeof s_Data, &n);
        } else {
            n = p.outBytes;
            h = Dwc2Sim_BusOut(p.ep, s_Data, n, false);
        }
        if (h == kDwc2Ack) {
            p.stats.packets++;
            p.stats.bytes += n;
        } else {
            p.stats.missed++;
        }
        SimKernel_Point();
    }
}

void Tick(void*)
{
    if (!s_H.attached || s_H.suspended)
        return;
    const bool hs = s_H.speed == 2;
    const bool virt = SimKernel_IsVirtual();
    const uint32_t per = hs && !virt ? 8 : 1;
    for (uint32_t i = 0; i < per; i++)
        OneFrame();
    const uint64_t step = hs && virt ? 125 : 1000;
    s_H.timer = SimKernel_At(SimKernel_NowUs() + step, Tick, nullptr);
}

void StartClock(void)
{
    if (s_H.timer)
        SimKernel_Cancel(s_H.timer);
    s_H.timer = SimKernel_At(SimKernel_NowUs() + (s_H.speed == 2 ? 125 : 1000), Tick, nullptr);
}

int Command(const std::vector<std::string>& a, std::string* answer)
{
    const std::string sub = a.size() > 1 ? a[1] : "";
    if (sub == "attach" && a.size() == 3 && (a[2] == "fs" || a[2] == "hs")) {
        UsbHostSim_Attach(a[2] == "hs" ? 2 : 1);
    } else if (sub == "detach" && a.size() == 2) {
        UsbHostSim_Detach();
    } else if (sub == "suspend" && a.size() == 2) {
        UsbHostSim_Suspend();
    } else if (sub == "resume" && a.size() == 2) {
        UsbHostSim_Resume();
    } else if (sub == "reset" && a.size() == 2) {
        UsbHostSim_Reset();
    } else {
        *answer = "usage: usb attach fs|hs | detach | suspend | resume | reset";
        return -1;
    }
    *answer = "usb " + sub;
    return 0;
}

}  // namespace

void UsbHostSim_Init(void)
{
    UsbHostSim_Stop();
    s_H = Host{};
    if (!s_Registered) {
        s_Registered = true;
        PanelCmd_Register("usb", Command, "usb attach fs|hs | detach | suspend | resume | reset");
    }
}

void UsbHostSim_Stop(void)
{
    if (s_H.timer)
        SimKernel_Cancel(s_H.timer);
    s_H.timer = 0;
    s_H.attached = false;
}

int UsbHostSim_Attach(uint32_t speed)
{
    if (speed != 1 && speed != 2)
        return -1;
    s_H.speed = speed;
    s_H.attached = true;
    s_H.suspended = false;
    Dwc2Sim_BusSession(true);
    Dwc2Sim_BusReset(speed);
    StartClock();
    return 0;
}

void UsbHostSim_Detach(void)
{
    UsbHostSim_Stop();
    Dwc2Sim_BusSession(false);
}

void UsbHostSim_Reset(void)
{
    if (s_H.attached)
        Dwc2Sim_BusReset(s_H.speed);
}

void UsbHostSim_Suspend(void)
{
    if (!s_H.attached || s_H.suspended)
        return;
    s_H.suspended = true;
    Dwc2Sim_BusSuspend(true);
}

void UsbHostSim_Resume(void)
{
    if (!s_H.attached || !s_H.suspended)
        return;
    s_H.suspended = false;
    Dwc2Sim_BusSuspend(false);
    StartClock();
}

void UsbHostSim_IsoPoll(uint32_t ep, uint32_t outBytes)
{
    if (s_H.pollCount < 4)
        s_H.polls[s_H.pollCount++] = IsoPoll{ep, outBytes, false, {}};
}

void UsbHostSim_IsoSkipOnce(uint32_t ep)
{
    for (uint32_t i = 0; i < s_H.pollCount; i++) {
        if (s_H.polls[i].ep == ep)
            s_H.polls[i].skip = true;
    }
}

UsbHostIsoStats UsbHostSim_IsoStats(uint32_t ep)
{
    for (uint32_t i = 0; i < s_H.pollCount; i++) {
        if (s_H.polls[i].ep == ep)
            return s_H.polls[i].stats;
    }
    return {};
}

uint32_t UsbHostSim_Frames(void)
{
    return s_H.frames;
}
