/*
 * Reserves one peripheral and twelve channels from the resource manager, halting at the first
 * refusal, and can hand them all back.
 */
#include "panelfw/Core/rm.h"

#include "platform/freertos/platform_halt.h"
#include "platform/stm32hal/stm32hal.h"

namespace {

constexpr uint32_t kPeripheralClass = 2;
constexpr uint32_t kPeripheralId = 85;
constexpr uint32_t kChannelClass = 20;
constexpr uint32_t kChannels = 12;
constexpr uintptr_t kPeripheralClockWord = kRccBase + 0x0600;

}  // namespace

void Rm_RequestAll(void)
{
    if (ResMgr_Request(kPeripheralClass, kPeripheralId) != RESMGR_STATUS_ACCESS_OK)
        Platform_Halt("Rm_RequestAll: 2 85");
    // The clock is enabled only once the claim has been granted.
    HAL_RCC_EnableClock(kPeripheralClockWord, 0x2u);
    for (uint32_t id = 0; id < kChannels; id++) {
        if (ResMgr_Request(kChannelClass, id) != RESMGR_STATUS_ACCESS_OK)
            Platform_Halt("Rm_RequestAll: 20");
    }
}

// Channels go back before the peripheral, the reverse of the request order. The peripheral's clock
// is left on.
void Rm_ReleaseAll(void)
{
    for (uint32_t id = 0; id < kChannels; id++)
        ResMgr_Release(kChannelClass, id);
    ResMgr_Release(kPeripheralClass, kPeripheralId);
}
