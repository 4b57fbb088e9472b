// The DWC2 controller model: register semantics, summaries, the interrupt
// line, DMA through the bus window, and the bus side's packets.
#include "platform/dwc2_sim/dwc2_sim.h"

#include "platform/dma_bus/dma_bus.h"
#include "platform/freertos/cmsis.h"
#include "platform/freertos/sim_kernel.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uintptr_t kBase = 0x48300000;
constexpr uint32_t kSize = 0x1000;
constexpr uintptr_t kSyscfg = 0x44232800;
constexpr uintptr_t kRccOtg = 0x44200808, kRccPhy = 0x4420080C;
constexpr uint32_t kLine = 191;

constexpr uint32_t GOTGINT = 0x004, GAHBCFG = 0x008, GRSTCTL = 0x010, GINTSTS = 0x014, GINTMSK = 0x018,
                   GRXFSIZ = 0x024, DIEPTXF0 = 0x028, DIEPTXF1 = 0x104, DCTL = 0x804, DSTS = 0x808,
                   DIEPMSK = 0x810, DOEPMSK = 0x814, DAINT = 0x818, DAINTMSK = 0x81C;
// Bits of GINTSTS that Gintsts works out from other state at each read. Writing 1 to them clears
// nothing; their source has to be cleared instead.
constexpr uint32_t kComputedInt = 1u << 2 | 1u << 7 | 1u << 18 | 1u << 19;
constexpr uint32_t EPENA = 1u << 31, EPDIS = 1u << 30, SODD = 1u << 29, SEVEN = 1u << 28, SNAK = 1u << 27,
                   CNAK = 1u << 26, STALL = 1u << 21, NAKSTS = 1u << 17, EONUM = 1u << 16;

// The whole state of the simulated controller, guarded by s_Mu. Register words are stored at
// offset / 4, but several reads combine the stored word with the flags kept here, so Dwc2Sim_Peek
// and a register read can differ.
struct Model {
    uint32_t reg[kSize / 4];
    uint32_t latched;  // GINTSTS's latched bits
    uint32_t syscfg;
    bool goutNak, ginNak;
    bool stuck;
    uint32_t speedCode;  // DSTS.ENUMSPD
    bool suspended;
    uint32_t frame;
    // Cleared by a bus reset, so the FIFO plan is checked once, at the first packet that follows.
    bool planChecked;
    bool sentThisFrame[16];  // IN endpoints
    bool rcvdThisFrame[16];  // OUT endpoints
    bool tracing;
    std::vector<Dwc2Write> trace;
    std::vector<std::string> errors;
};

Model s_M;
std::recursive_mutex s_Mu;
bool LineAsserted(void);

uint32_t& Reg(uint32_t off)
{
    return s_M.reg[off / 4];
}
// Each endpoint has a block of 0x20 bytes: InCtl(2) is 0x940 and OutCtl(2) is 0xB40.
uint32_t InCtl(uint32_t n) { return 0x900 + 0x20 * n; }
uint32_t InInt(uint32_t n) { return 0x908 + 0x20 * n; }
uint32_t InSiz(uint32_t n) { return 0x910 + 0x20 * n; }
uint32_t InDma(uint32_t n) { return 0x914 + 0x20 * n; }
uint32_t OutCtl(uint32_t n) { return 0xB00 + 0x20 * n; }
uint32_t OutInt(uint32_t n) { return 0xB08 + 0x20 * n; }
uint32_t OutSiz(uint32_t n) { return 0xB10 + 0x20 * n; }
uint32_t OutDma(uint32_t n) { return 0xB14 + 0x20 * n; }

void Error(const std::string& e)
{
    s_M.errors.push_back(e);
}

// Both clock words need bit 1 set and bit 0 clear. They are read again at each access, so the
// answer follows the board's RCC model.
bool ClocksOn(void)
{
    const uint32_t otg = Reg_Read32(kRccOtg), phy = Reg_Read32(kRccPhy);
    return (otg & 2) && (phy & 2) && !(otg & 1) && !(phy & 1);
}

// The endpoint interrupt bits, looked at only for the endpoints in `only`.
uint32_t Daint(uint32_t only = 0xFFFFFFFFu)
{
    uint32_t d = 0;
    const uint32_t inMask = Reg(DIEPMSK), outMask = Reg(DOEPMSK);
    // IN endpoints use bits 0 to 15 and OUT endpoints bits 16 to 31, in `only` as in the result:
    // OUT endpoint 3 is bit 19.
    for (uint32_t n = 0; n < 16; n++) {
        if ((only >> n & 1) && (Reg(InInt(n)) & inMask))
            d |= 1u << n;
        if ((only >> (16 + n) & 1) && (Reg(OutInt(n)) & outMask))
            d |= 1u << (16 + n);
    }
    return d;
}

// Adds the computed bits to the latched ones. The endpoint summaries count only what DAINTMSK lets
// through, while a read of DAINT shows the masked-out endpoints too.
uint32_t Gintsts(void)
{
    uint32_t v = s_M.latched;
    if (Reg(GOTGINT))
        v |= 1u << 2;
    if (s_M.goutNak)
        v |= 1u << 7;
    const uint32_t d = Daint(Reg(DAINTMSK));
    if (d & 0xFFFF)
        v |= 1u << 18;
    if (d & 0xFFFF0000u)
        v |= 1u << 19;
    return v;
}

bool LineAsserted(void)
{
    return (Reg(GAHBCFG) & 1) && (Gintsts() & Reg(GINTMSK));
}

// Holds the model; on leaving, raises line 191 (outside the lock) while it is asserted.
class Guard {
public:
    Guard() { s_Mu.lock(); }
    ~Guard()
    {
        // Worked out before the unlock, since another thread may change the model right after it.
        // The test is on the level, not on a change: every guarded call that ends with the line up
        // raises it again.
        const bool raise = LineAsserted();
        s_Mu.unlock();
        if (raise)
            SimKernel_RaiseIrq(kLine);
    }
};

// Clears the latched interrupts, the endpoint control, interrupt and size words and both global
// NAK flags. Interrupt masks, FIFO sizes, DMA addresses and the frame number stay as they are.
void CoreReset(void)
{
    s_M.latched = 0;
    Reg(GOTGINT) = 0;
    for (uint32_t n = 0; n < 16; n++) {
        Reg(InCtl(n)) = Reg(InInt(n)) = Reg(OutCtl(n)) = Reg(OutInt(n)) = 0;
        Reg(InSiz(n)) = Reg(OutSiz(n)) = 0;
    }
    s_M.goutNak = s_M.ginNak = false;
}

// Merges a write into an endpoint's control word. NAK state and frame parity change only through
// their set and clear bits, which are not stored. The enable bit is sticky: writing 0 to it leaves
// a transfer armed.
void EpCtlWrite(uint32_t off, uint32_t intOff, uint32_t v)
{
    const uint32_t old = Reg(off);
    uint32_t keep = old & (EONUM | NAKSTS);
    // Clear comes after set, so a write with both SNAK and CNAK leaves NAK off. With both SEVEN
    // and SODD, odd wins.
    if (v & SNAK)
        keep |= NAKSTS;
    if (v & CNAK)
        keep &= ~NAKSTS;
    if (v & SEVEN)
        keep &= ~EONUM;
    if (v & SODD)
        keep |= EONUM;
    uint32_t ena = (old | v) & EPENA;
    // EPDISD is raised only if the endpoint was enabled or this same write enables it; disabling
    // an idle endpoint reports nothing.
    if ((v & EPDIS) && ena) {
        ena = 0;
        Reg(intOff) |= 1u << 1;  // EPDISD
    }
    // The other bits come from the write alone, so software must read, change and write back to
    // keep the packet size, the type or STALL.
    Reg(off) = (v & ~(EPENA | EPDIS | SODD | SEVEN | SNAK | CNAK | EONUM | NAKSTS)) | keep | ena;
}

uint32_t Read(void*, uintptr_t off)
{
    Guard g;
    if (!ClocksOn()) {
        Error("read with the clock off");
        return 0;
    }
    switch (off) {
    case GINTSTS:
        return Gintsts();
    case DAINT:
        return Daint();
    case DSTS:
        // For example, frame 5 with speed code 0 and no suspend reads as 0x500.
        return (s_M.suspended ? 1u : 0u) | s_M.speedCode << 1 | (s_M.frame & 0x3FFF) << 8;
    case GRSTCTL:
        return Reg(GRSTCTL) | (s_M.stuck ? 0 : 1u << 31);
    case DCTL:
        return Reg(DCTL) | (s_M.ginNak ? 1u << 2 : 0) | (s_M.goutNak ? 1u << 3 : 0);
    default:
        return Reg(static_cast<uint32_t>(off));
    }
}

void Write(void*, uintptr_t o, uint32_t v)
{
    Guard g;
    const uint32_t off = static_cast<uint32_t>(o);
    if (!ClocksOn()) {
        Error("write with the clock off");
        return;
    }
    if (off == GOTGINT) {
        Reg(off) &= ~v;
    } else if (off == GINTSTS) {
        s_M.latched &= ~(v & ~kComputedInt);
    } else if (off == GRSTCTL) {
        // A reset request in bit 0 is carried out at once and reads back as 0, with bit 29 left as
        // its mark until software writes 1 there. Flush bits 4 and 5 are not kept either, so a
        // flush looks finished at the next read unless the model is stuck.
        uint32_t r = (Reg(off) & (1u << 29)) | (v & 0x7C0);
        if (v & 1) {
            CoreReset();
            r |= 1u << 29;
        } else if (v & (1u << 29)) {
            r &= ~(1u << 29);
        }
        if (s_M.stuck)
            r |= v & 0x30;  // flushes never finish
        Reg(off) = r;
    } else if (off == DCTL) {
        if (v & (1u << 7))
            s_M.ginNak = true;
        if (v & (1u << 8))
            s_M.ginNak = false;
        if (v & (1u << 9))
            s_M.goutNak = true;
        if (v & (1u << 10))
            s_M.goutNak = false;
        // Drops bits 7 to 10, which are commands, and bits 2 and 3, which Read fills in from the
        // NAK flags.
        Reg(off) = v & ~0x78Cu;
    } else if (off == DAINT || off == DSTS) {
        // read only
    } else if (off >= 0x900 && off < 0xD00 && (off & 0x1F) == 0x00) {
        // The interrupt word lies 8 bytes after the control word, where a disable request reports
        // its end.
        EpCtlWrite(off, off + 8, v);
    } else if (off >= 0x900 && off < 0xD00 && (off & 0x1F) == 0x08) {
        // Endpoint interrupt bits are cleared by writing 1 to them.
        Reg(off) &= ~v;
    } else {
        Reg(off) = v;
    }
}

uint32_t SyscfgRead(void*, uintptr_t)
{
    return s_M.syscfg;
}
void SyscfgWrite(void*, uintptr_t, uint32_t v)
{
    s_M.syscfg = v;
}

void Tap(uintptr_t a, uint32_t v)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    if (!s_M.tracing)
        return;
    if ((a >= kBase && a < kBase + kSize) || a == kSyscfg || a == kRccOtg || a == kRccPhy)
        s_M.trace.push_back(Dwc2Write{a, v});
}

// The FIFO plan in the registers: total against 4096 words.
void CheckPlan(void)
{
    // The receive FIFO's size is in the low half of its word, the transmit depths in the upper
    // halves. A receive size of 0x400 and six transmit FIFOs of 0x200 make 1024 + 3072 = 4096
    // words, which just passes.
    uint32_t total = Reg(GRXFSIZ) & 0xFFFF;
    total += Reg(DIEPTXF0) >> 16;
    for (uint32_t n = 1; n < 6; n++)
        total += Reg(DIEPTXF1 + 4 * (n - 1)) >> 16;
    if (total > 4096)
        Error("FIFO plan of " + std::to_string(total) + " words");
    s_M.planChecked = true;
}

// An upper half of 0x40 means 64 words, so 256 bytes.
uint32_t TxDepthBytes(uint32_t n)
{
    return 4 * (n == 0 ? Reg(DIEPTXF0) >> 16 : Reg(DIEPTXF1 + 4 * (n - 1)) >> 16);
}

// Null stands for an empty transfer as well as for a bad address, and only the bad address is
// recorded. Callers therefore ask only for lengths above 0 and can take null as a failure.
uint8_t* Dma(uint32_t address, uint32_t length)
{
    if (length == 0)
        return nullptr;
    uint8_t* p = static_cast<uint8_t*>(DmaBus_Pointer(address, length));
    if (!p)
        Error("DMA outside the arena at " + std::to_string(address));
    return p;
}

bool Iso(uint32_t ctl)
{
    return ((Reg(ctl) >> 18) & 3) == 1;
}
// An endpoint marked odd moves data only in odd frames, one marked even only in even frames.
bool ParityMatches(uint32_t ctl)
{
    return ((Reg(ctl) & EONUM) != 0) == ((s_M.frame & 1) != 0);
}


}  // namespace

void Dwc2Sim_Reset(void)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    // Also drops the trace, the recorded errors and the stuck setting.
    s_M = Model();
    s_M.speedCode = 1;
    Reg(GRXFSIZ) = 0x400;
}

void Dwc2Sim_Attach(void)
{
    Dwc2Sim_Reset();
    // The kernel forgets its models at every start: add ours again.
    Reg_AddModel(kBase, kSize, Read, Write, nullptr);
    Reg_AddModel(kSyscfg, 4, SyscfgRead, SyscfgWrite, nullptr);
    Reg_SetWriteTap(Tap);
}

void Dwc2Sim_TraceStart(void)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    s_M.trace.clear();
    s_M.tracing = true;
}

std::vector<Dwc2Write> Dwc2Sim_TraceTake(void)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    s_M.tracing = false;
    // The list is moved out; Dwc2Sim_TraceStart clears the member before the next trace, so what
    // the move leaves there does not matter.
    return std::move(s_M.trace);
}

std::vector<std::string> Dwc2Sim_Errors(void)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    return s_M.errors;
}

void Dwc2Sim_SetStuck(bool stuck)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    s_M.stuck = stuck;
}

uint32_t Dwc2Sim_Peek(uint32_t offset)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    return Reg(offset);
}

bool Dwc2Sim_SoftDisconnected(void)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    return (Reg(DCTL) & 2) != 0;
}

void Dwc2Sim_BusSession(bool valid)
{
    Guard g;
    if (valid)
        s_M.latched |= 1u << 30;  // session request
    else
        Reg(GOTGINT) |= 1u << 2;  // session end
}

void Dwc2Sim_BusReset(uint32_t speed)
{
    Guard g;
    s_M.suspended = false;
    // Speed 2 gives code 0; other values give code 3.
    s_M.speedCode = speed == 2 ? 0 : 3;
    s_M.planChecked = false;
    Reg(0x800) &= ~(0x7Fu << 4);  // the address goes back to 0
    s_M.latched |= 1u << 12 | 1u << 13;  // reset, then enumeration done
}

// Latches an interrupt only when the state changes, so repeating a call with the same value raises
// nothing new.
void Dwc2Sim_BusSuspend(bool suspend)
{
    Guard g;
    if (suspend && !s_M.suspended)
        s_M.latched |= 1u << 11;
    else if (!suspend && s_M.suspended)
        s_M.latched |= 1u << 31;
    s_M.suspended = suspend;
}

void Dwc2Sim_BusFrame(void)
{
    Guard g;
    // The frame that ends: an isochronous transfer armed for it that did not move.
    for (uint32_t n = 0; n < 16; n++) {
        const uint32_t ic = InCtl(n), oc = OutCtl(n);
        // Tested before the frame number moves, because parity is compared with the frame that is
        // ending. The missed transfer stays armed; only the interrupt bit tells of it.
        if (Iso(ic) && (Reg(ic) & EPENA) && ParityMatches(ic) && !s_M.sentThisFrame[n])
            s_M.latched |= 1u << 20;
        if (Iso(oc) && (Reg(oc) & EPENA) && ParityMatches(oc) && !s_M.rcvdThisFrame[n])
            s_M.latched |= 1u << 21;
        s_M.sentThisFrame[n] = s_M.rcvdThisFrame[n] = false;
    }
    // The wrap from 0x3FFF to 0 goes from odd to even, so parity keeps alternating.
    s_M.frame = (s_M.frame + 1) & 0x3FFF;
    s_M.latched |= 1u << 3;
}

uint32_t Dwc2Sim_Frame(void)
{
    std::lock_guard<std::recursive_mutex> lk(s_Mu);
    return s_M.frame;
}

Dwc2Handshake Dwc2Sim_BusSetup(const uint8_t setup[8])
{
    Guard g;
    if (!s_M.planChecked)
        CheckPlan();
    const uint32_t ctl = OutCtl(0), siz = OutSiz(0);
    const uint32_t stupcnt = (Reg(siz) >> 29) & 3;
    if (!(Reg(ctl) & EPENA) || stupcnt == 0)
        return kDwc2NoReply;  // a SETUP is never NAKed; the device missed it
    uint8_t* p = Dma(Reg(OutDma(0)), 8);
    if (!p)
        return kDwc2Error;
    std::memcpy(p, setup, 8);
    Reg(OutDma(0)) += 8;
    Reg(siz) = (Reg(siz) & ~(3u << 29)) | (stupcnt - 1) << 29;
    // One SETUP disarms OUT endpoint 0 even when its SETUP count is not used up, so software must
    // enable it again. It also ends a STALL in both directions.
    Reg(ctl) &= ~(EPENA | STALL);
    Reg(InCtl(0)) &= ~STALL;
    Reg(OutInt(0)) |= 1u << 3;  // STUP
    return kDwc2Ack;
}

Dwc2Handshake Dwc2Sim_BusOut(uint32_t ep, const uint8_t* data, uint32_t length, bool statusStage)
{
    Guard g;
    if (!s_M.planChecked)
        CheckPlan();
    const uint32_t ctl = OutCtl(ep), siz = OutSiz(ep);
    const bool iso = Iso(ctl);
    if (Reg(ctl) & STALL)
        return kDwc2Stall;
    // Isochronous transfers have no handshake, so a refusal there is silence where other endpoints
    // answer NAK.
    if (!(Reg(ctl) & EPENA) || (Reg(ctl) & NAKSTS) || s_M.goutNak)
        return iso ? kDwc2NoReply : kDwc2Nak;
    if (iso && !ParityMatches(ctl))
        return kDwc2NoReply;
    // Endpoint 0 codes its packet size in two bits (0 = 64 bytes).
    const uint32_t mps = ep == 0 ? (((Reg(InCtl(0)) & 3) == 3) ? 8u : 64u) : (Reg(ctl) & 0x7FF);
    const uint32_t rxBytes = 4 * (Reg(GRXFSIZ) & 0xFFFF);
    if (length > mps || length + 8 > rxBytes)
        Error("OUT packet of " + std::to_string(length) + " on " + std::to_string(ep));
    uint32_t left = Reg(siz) & 0x7FFFF, pkts = (Reg(siz) >> 19) & 0x3FF;
    // The copy is limited to the size left, so it stays within the transfer that software armed.
    const uint32_t n = length < left ? length : left;
    if (n) {
        uint8_t* p = Dma(Reg(OutDma(ep)), n);
        if (!p)
            return kDwc2Error;
        std::memcpy(p, data, n);
        Reg(OutDma(ep)) += n;
    }
    left -= n;
    pkts = pkts ? pkts - 1 : 0;
    Reg(siz) = (Reg(siz) & ~0x1FFFFFFFu) | left | pkts << 19;
    if (ep == 0 && statusStage)
        Reg(OutInt(0)) |= 1u << 5;  // STSPHSRX
    // A short packet, a filled buffer or the last counted packet ends the transfer. With 64-byte
    // packets, 100 bytes armed as 2 packets take 64 (36 and 1 left, still armed) and then 36,
    // which completes. NAK then holds off further data until software clears it.
    if (length < mps || left == 0 || pkts == 0) {
        Reg(ctl) &= ~EPENA;
        if (!iso)
            Reg(ctl) |= NAKSTS;
        Reg(OutInt(ep)) |= 1u;  // XFRC
    }
    s_M.rcvdThisFrame[ep] = true;
    return kDwc2Ack;
}

Dwc2Handshake Dwc2Sim_BusIn(uint32_t ep, uint8_t* data, uint32_t room, uint32_t* length)
{
    Guard g;
    *length = 0;
    if (!s_M.planChecked)
        CheckPlan();
    const uint32_t ctl = InCtl(ep), siz = InSiz(ep);
    const bool iso = Iso(ctl);
    if (Reg(ctl) & STALL)
        return kDwc2Stall;
    if (!(Reg(ctl) & EPENA) || (Reg(ctl) & NAKSTS))
        return iso ? kDwc2NoReply : kDwc2Nak;
    if (iso && !ParityMatches(ctl))
        return kDwc2NoReply;
    const uint32_t mps = ep == 0 ? (((Reg(ctl) & 3) == 3) ? 8u : 64u) : (Reg(ctl) & 0x7FF);
    uint32_t left = Reg(siz) & 0x7FFFF, pkts = (Reg(siz) >> 19) & 0x3FF;
    // One call sends one packet: 130 bytes armed as 3 packets of 64 go out as 64, 64 and 2.
    uint32_t n = left < mps ? left : mps;
    if (n > TxDepthBytes(ep))
        Error("IN packet of " + std::to_string(n) + " over FIFO " + std::to_string(ep));
    if (n > room)
        n = room;
    if (n) {
        uint8_t* p = Dma(Reg(InDma(ep)), n);
        if (!p)
            return kDwc2Error;
        std::memcpy(data, p, n);
        Reg(InDma(ep)) += n;
    }
    left -= n;
    pkts = pkts ? pkts - 1 : 0;
    Reg(siz) = (Reg(siz) & ~0x1FFFFFFFu) | left | pkts << 19;
    // The packet count decides the end, not the bytes left. A transfer of size 0 with count 1 thus
    // sends an empty packet and completes, and 128 bytes with count 3 end with an empty packet.
    if (pkts == 0) {
        Reg(ctl) &= ~EPENA;
        Reg(InInt(ep)) |= 1u;  // XFRC
    }
    *length = n;
    s_M.sentThisFrame[ep] = true;
    return kDwc2Ack;
}
