/*
 * Sets up fixed memory regions and switches on the caches, halting if a cache cannot be enabled.
 */
#include "panelfw/Core/mpu.h"

#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

enum : uint32_t { kReadWrite = 0, kReadOnly = 1 };
enum : uint32_t { kNotShareable = 0, kInnerShareable = 1 };
constexpr uint32_t kPrivilegedDefault = 4;  // default map for privileged code

const MPU_Region_InitTypeDef kRegions[] = {
    {0, 0x80000000u, 0x807FFFFFu, 0, kReadOnly, 0, kNotShareable, 1},
    {1, 0x80800000u, 0x80FFFFFFu, 0, kReadWrite, 1, kNotShareable, 1},
    {2, 0x81000000u, 0x813FFFFFu, 1, kReadWrite, 1, kInnerShareable, 1},
    {3, 0x81400000u, 0x814FFFFFu, 1, kReadWrite, 1, kInnerShareable, 1},
    {4, 0x0A062000u, 0x0A06FFFFu, 1, kReadWrite, 1, kInnerShareable, 1},
    {5, 0x0A040000u, 0x0A05EFFFu, 1, kReadWrite, 1, kNotShareable, 1},
};

}  // namespace

void Mpu_Config(void)
{
    for (const MPU_Region_InitTypeDef& r : kRegions)
        HAL_MPU_ConfigRegion(&r);
    // The regions are loaded before the unit is switched on, so they all apply from that moment;
    // privileged code keeps the default map outside them.
    HAL_MPU_Enable(kPrivilegedDefault);
}

void ICache_Enable(void)
{
    if (HAL_ICACHE_Enable() != HAL_OK)
        Platform_Halt("ICache_Enable");
}

void DCache_Init(void)
{
    if (HAL_DCACHE_Enable() != HAL_OK)
        Platform_Halt("DCache_Init");
}

void Cache_CleanRange(const void* address, uint32_t length)
{
    // Adding 31 and clearing the low five bits rounds up to 32-byte lines: 33 becomes 64, 0 stays
    // 0.
    HAL_DCACHE_CleanByAddr(address, (length + 31u) & ~31u);
}
