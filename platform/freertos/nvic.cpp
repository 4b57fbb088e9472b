// NVIC access through the core's registers.
#include "platform/freertos/cmsis.h"

namespace {

uintptr_t Bank(uintptr_t base, IRQn_Type line)
{
    return base + 4u * (static_cast<uint32_t>(line) / 32u);
}

uint32_t Bit(IRQn_Type line)
{
    return 1u << (static_cast<uint32_t>(line) % 32u);
}

}  // namespace

void NVIC_EnableIRQ(IRQn_Type line)
{
    if (line >= 0) {
        Reg_Write32(Bank(kNvicIser, line), Bit(line));
    }
}

void NVIC_DisableIRQ(IRQn_Type line)
{
    if (line >= 0) {
        Reg_Write32(Bank(kNvicIcer, line), Bit(line));
        // The barriers make the disable take effect before the caller's next instruction.
        __DSB();
        __ISB();
    }
}

uint32_t NVIC_GetEnableIRQ(IRQn_Type line)
{
    return line >= 0 && (Reg_Read32(Bank(kNvicIser, line)) & Bit(line)) ? 1 : 0;
}

void NVIC_SetPendingIRQ(IRQn_Type line)
{
    if (line >= 0)
        Reg_Write32(Bank(kNvicIspr, line), Bit(line));
}

void NVIC_ClearPendingIRQ(IRQn_Type line)
{
    if (line >= 0)
        Reg_Write32(Bank(kNvicIcpr, line), Bit(line));
}

uint32_t NVIC_GetPendingIRQ(IRQn_Type line)
{
    return line >= 0 && (Reg_Read32(Bank(kNvicIspr, line)) & Bit(line)) ? 1 : 0;
}

void NVIC_SetPriority(IRQn_Type line, uint32_t priority)
{
    if (line < 0)
        return;
    const uintptr_t word = kNvicIpr + (static_cast<uint32_t>(line) & ~3u);
    const uint32_t shift = 8u * (static_cast<uint32_t>(line) & 3u);
    uint32_t v = Reg_Read32(word);
    v &= ~(0xFFu << shift);
    v |= ((priority << (8 - kNvicPrioBits)) & 0xFFu) << shift;
    Reg_Write32(word, v);
}

uint32_t NVIC_GetPriority(IRQn_Type line)
{
    if (line < 0)
        return 0;
    const uintptr_t word = kNvicIpr + (static_cast<uint32_t>(line) & ~3u);
    const uint32_t shift = 8u * (static_cast<uint32_t>(line) & 3u);
    return ((Reg_Read32(word) >> shift) & 0xFFu) >> (8 - kNvicPrioBits);
}
