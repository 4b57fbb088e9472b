#pragma once
// The Main task's event handlers: buttons, system events, control-app
// events; the power-off sequence.
#include "common/app_event.h"
#include "platform/stm32hal/stm32hal.h"

#include <cstdint>

// Mailbox channel index of the remote stop request.
constexpr uint32_t kAppStopChannel = 2;

void App_OnButtonEvent(const AppEvent* e);
void App_OnSystemEvent(const AppEvent* e);
void App_OnControlEvent(const AppEvent* e);
void App_Shutdown(void);
// ApTimer slot 5: posts the power switch's shutdown event.
void App_PostShutdownEvent(void);
// "Yes" of the firmware-update popup.
void App_OnUpdateAccepted(void);
// The mailbox callback of the stop channel: endpoints down, LEDs and power
// pins to their stop state, reservations released, OpenAMP down, the
// acknowledgement, then a halt.
void App_OnRemoteStopRequest(IPCC_HandleTypeDef* hipcc, uint32_t channel, IPCC_CHANNELDirTypeDef direction);
