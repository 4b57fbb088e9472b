/*
 * Gives the driver names for where each register sits and which bits it holds; nothing here
 * touches hardware. Global registers have fixed offsets, while the endpoint registers are found by
 * functions that take the endpoint number. Names ending in SHIFT are bit positions to shift a
 * value by, the rest are masks ready to be combined. Some bits carry two names because their
 * meaning depends on the endpoint type, as bit 28 of the endpoint control register does with
 * EP_SD0PID and EP_SEVNFRM.
 */
#pragma once
// DWC2 register offsets and bits (device mode) used by the driver.
#include <cstdint>

namespace dwc2 {
constexpr uint32_t GOTGCTL = 0x000, GOTGINT = 0x004, GAHBCFG = 0x008, GUSBCFG = 0x00C, GRSTCTL = 0x010,
                   GINTSTS = 0x014, GINTMSK = 0x018, GRXFSIZ = 0x024, DIEPTXF0 = 0x028, GCCFG = 0x038,
                   DIEPTXF1 = 0x104, DCFG = 0x800, DCTL = 0x804, DSTS = 0x808, DIEPMSK = 0x810,
                   DOEPMSK = 0x814, DAINT = 0x818, DAINTMSK = 0x81C, DTHRCTL = 0x830, PCGCCTL = 0xE00;
// Endpoint blocks are 0x20 bytes apart, so DIEPCTL(4) is 0x900 + 0x80 = 0x980. Pass the bare
// endpoint number, without the 0x80 direction bit of a USB address.
constexpr uint32_t DIEPCTL(uint32_t n) { return 0x900 + 0x20 * n; }
constexpr uint32_t DIEPINT(uint32_t n) { return 0x908 + 0x20 * n; }
// The packet count sits above the 19-bit byte count: one packet of 64 bytes is (1 <<
// TSIZ_PKT_SHIFT) | 64 = 0x80040.
constexpr uint32_t DIEPTSIZ(uint32_t n) { return 0x910 + 0x20 * n; }
constexpr uint32_t DIEPDMA(uint32_t n) { return 0x914 + 0x20 * n; }
constexpr uint32_t DOEPCTL(uint32_t n) { return 0xB00 + 0x20 * n; }
constexpr uint32_t DOEPINT(uint32_t n) { return 0xB08 + 0x20 * n; }
constexpr uint32_t DOEPTSIZ(uint32_t n) { return 0xB10 + 0x20 * n; }
constexpr uint32_t DOEPDMA(uint32_t n) { return 0xB14 + 0x20 * n; }

// GAHBCFG
constexpr uint32_t AHB_GINT = 1u << 0, AHB_DMAEN = 1u << 5;
// GUSBCFG
constexpr uint32_t USB_PHYSEL = 1u << 6, USB_TRDT_SHIFT = 10, USB_TRDT_MASK = 0xFu << 10, USB_FHMOD = 1u << 29,
                   USB_FDMOD = 1u << 30;
// GRSTCTL
constexpr uint32_t RST_CSRST = 1u << 0, RST_RXFFLSH = 1u << 4, RST_TXFFLSH = 1u << 5, RST_TXFNUM_SHIFT = 6,
                   RST_DONE = 1u << 29, RST_AHBIDL = 1u << 31;
// GINTSTS / GINTMSK
constexpr uint32_t INT_OTG = 1u << 2, INT_SOF = 1u << 3, INT_GONAKEFF = 1u << 7, INT_USBSUSP = 1u << 11,
                   INT_USBRST = 1u << 12, INT_ENUMDNE = 1u << 13, INT_IEP = 1u << 18, INT_OEP = 1u << 19,
                   INT_IISOIXFR = 1u << 20, INT_INCOMPISOOUT = 1u << 21, INT_SRQ = 1u << 30,
                   INT_WKUP = 1u << 31;
// GOTGINT
constexpr uint32_t OTG_SEDET = 1u << 2;
// DCTL
constexpr uint32_t DCTL_RWUSIG = 1u << 0, DCTL_SDIS = 1u << 1, DCTL_GONSTS = 1u << 3, DCTL_CGINAK = 1u << 8,
                   DCTL_SGONAK = 1u << 9, DCTL_CGONAK = 1u << 10;
// DSTS
constexpr uint32_t DSTS_SUSP = 1u << 0, DSTS_SPD_SHIFT = 1, DSTS_FN_SHIFT = 8;
// DxEPCTL
constexpr uint32_t EP_MPSIZ = 0x7FF, EP_USBAEP = 1u << 15, EP_EONUM = 1u << 16, EP_TYPE_SHIFT = 18,
                   EP_STALL = 1u << 21, EP_TXFNUM_SHIFT = 22, EP_CNAK = 1u << 26, EP_SNAK = 1u << 27,
                   EP_SD0PID = 1u << 28, EP_SEVNFRM = 1u << 28, EP_SODDFRM = 1u << 29, EP_EPDIS = 1u << 30,
                   EP_EPENA = 1u << 31;
// DxEPINT
constexpr uint32_t EPI_XFRC = 1u << 0, EPI_EPDISD = 1u << 1, EPI_STUP = 1u << 3, EPI_STSPHSRX = 1u << 5;
// DxEPTSIZ
constexpr uint32_t TSIZ_XFRSIZ = 0x7FFFF, TSIZ_PKT_SHIFT = 19, TSIZ_STUP_SHIFT = 29, TSIZ_MCNT_SHIFT = 29;
}  // namespace dwc2
