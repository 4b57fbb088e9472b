// The secure start of qemu's mps2-an505 (the core leaves reset in the secure
// state): it hands the board to the non-secure side, where the image runs.
// The first 256 KiB of SSRAM1 stay secure (this code and its stack); the rest
// of SSRAM1, SSRAM2/3, the UARTs, timer 0 and every interrupt line become
// non-secure, the FPU is opened to the non-secure side, whose vector table
// (at the non-secure address 0x00040000) then gives its stack and reset.
#include <cstdint>

namespace {

constexpr uintptr_t kNsImage = 0x00040000u;       // the non-secure image's vector table
constexpr uint32_t kSecureBytes = 0x40000u;       // kept secure at the start of SSRAM1
constexpr uintptr_t kMpc[3] = {0x58007000u, 0x58008000u, 0x58009000u};  // SSRAM1, SSRAM2, SSRAM3
constexpr uintptr_t kMpcBlkMax = 0x10, kMpcBlkCfg = 0x14, kMpcBlkIdx = 0x18, kMpcBlkLut = 0x1C;
constexpr uintptr_t kSauCtrl = 0xE000EDD0u;
constexpr uint32_t kSauAllNs = 2u;                // the IDAU alone decides (addresses with bit 28 clear are non-secure)
constexpr uintptr_t kNsacr = 0xE000ED8Cu;
constexpr uint32_t kNsacrFpu = (1u << 10) | (1u << 11);
constexpr uintptr_t kNvicItns = 0xE000E380u;
constexpr int kItnsWords = 16;
constexpr uintptr_t kVtorNs = 0xE002ED08u;        // the non-secure SCB's VTOR, seen from the secure side
constexpr uintptr_t kSpctrl = 0x50080000u;
constexpr uintptr_t kApbNsPpc0 = kSpctrl + 0x70;  // bit 0: timer 0
constexpr uintptr_t kApbNsPpcExp1 = kSpctrl + 0x84;  // bits 5..9: UART 0..4
constexpr uint32_t kUartPorts = 0x1Fu << 5;

#define SECURE __attribute__((used, section(".secure_text"), noinline))

SECURE volatile uint32_t& Reg(uintptr_t a)
{
    return *reinterpret_cast<volatile uint32_t*>(a);
}

// Marks the MPC's blocks from firstNs on as non-secure.
SECURE void OpenMpc(uintptr_t mpc, uint32_t firstNsByte)
{
    const uint32_t blockBytes = 1u << (Reg(mpc + kMpcBlkCfg) + 5);
    const uint32_t firstNs = (firstNsByte + blockBytes - 1) / blockBytes;
    const uint32_t words = Reg(mpc + kMpcBlkMax) + 1;
    for (uint32_t w = 0; w < words; w++) {
        uint32_t bits = 0;
        for (uint32_t b = 0; b < 32; b++) {
            if (w * 32 + b >= firstNs)
                bits |= 1u << b;
        }
        Reg(mpc + kMpcBlkIdx) = w;
        Reg(mpc + kMpcBlkLut) = bits;
    }
}

SECURE void SecureStart(void)
{
    OpenMpc(kMpc[0], kSecureBytes);
    OpenMpc(kMpc[1], 0);
    OpenMpc(kMpc[2], 0);
    Reg(kApbNsPpc0) |= 1u;
    Reg(kApbNsPpcExp1) |= kUartPorts;
    for (int i = 0; i < kItnsWords; i++)
        Reg(kNvicItns + 4u * i) = 0xFFFFFFFFu;
    Reg(kNsacr) |= kNsacrFpu;
    Reg(kSauCtrl) = kSauAllNs;
    const uint32_t* ns = reinterpret_cast<const uint32_t*>(kNsImage);
    Reg(kVtorNs) = kNsImage;
    __asm volatile("dsb\n"
                   "isb\n"
                   "msr msp_ns, %0\n"
                   "bic r1, %1, #1\n"
                   "blxns r1\n"
                   :
                   : "r"(ns[0]), "r"(ns[1])
                   : "r1", "memory");
    for (;;) {
    }
}

extern "C" SECURE void SecureReset(void)
{
    SecureStart();
}

}  // namespace

extern "C" __attribute__((section(".secure_vectors"), used)) const uintptr_t g_SecureVectors[2] = {
    0x10000000u + kSecureBytes, reinterpret_cast<uintptr_t>(SecureReset)};
