/*
 * Opens, re-opens and closes the USB device from three inputs: whether VBUS is there, the mode
 * value that reaches the listener, and a shutdown that only the test reset undoes. An open is
 * pending at the start and stays so until usb_func_start reports success. A mode value that
 * arrives in that time is just stored, and UsbMode_Open picks it up. Once the device is open, a
 * different value makes it leave the bus and come back in the other mode. The state words are
 * shared by all entry points and go through Get and Set.
 */
#include "panelfw/Core/MIDDLE/Interface/usb_mode.h"

#include "common/formats/device_ids.h"
#include "panelfw/Core/MIDDLE/Interface/usb_audio_bridge.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function.h"
#include "panelfw/Core/MIDDLE/Interface/usb_function_audio.h"
#include "panelfw/Core/MIDDLE/Interface/usb_mode_testing.h"
#include "panelfw/Core/file_transfer.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/port_inputs.h"
#include "platform/freertos/freertos.h"

namespace {

constexpr uint32_t kModeListener = 15;
constexpr uint32_t kVbusRow = 1;
constexpr uint32_t kWaitStepMs = 10;
constexpr uint32_t kWaitSteps = 50;
constexpr uint32_t kLeaveMs = 1000;

int32_t s_ModeValue = -1;
uint32_t s_OpenPending = 1;
int32_t s_CurrentMode = -1;
uint32_t s_Opened;
uint32_t s_ShutDown;

template <typename T>
T Get(const T& v)
{
    return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
template <typename T, typename U>
void Set(T& v, U x)
{
    __atomic_store_n(&v, static_cast<T>(x), __ATOMIC_RELEASE);
}

// mode is 0 or 1 here and is passed on as both stream arguments, so the audio streams match the
// product id chosen above them.
void OpenWith(int32_t mode)
{
    UsbOpenParams p = {};
    p.productId = mode ? UsbProductMidiAudio : UsbProductMidi;
    p.attributes = 0xC0;
    UsbAudioBridge_SetStreams(mode, mode);
    const uint32_t ok = usb_func_start(&p);
    UsbAudioBridge_SetPaused(0);
    UsbFunc_RequestVolumeSync();
    Set(s_CurrentMode, mode);
    Log_Print(0, "[USB] open as %s: %s", mode ? "MIDI+AUDIO" : "MIDI", ok ? "done" : "no answer, still pending");
    // Open only when the task acknowledged it; else the open stays pending.
    Set(s_Opened, ok);
    Set(s_OpenPending, ok ? 0u : 1);
}

void Close()
{
    UsbAudioBridge_SetStreams(0, 0);
    UsbAudioBridge_SetPaused(1);
    usb_func_stop();
    Set(s_Opened, 0);
}

}  // namespace

void UsbMode_Init(void)
{
    UsbAudioBridge_Start();
    Api_AddListener(kModeListener, UsbMode_OnModeValue);
}

void UsbMode_Open(void)
{
    if (!Get(s_OpenPending) || Get(s_ShutDown))
        return;
    if (!Port_IsInputActive(kVbusRow)) {
        Log_Print(0, "[USB] VBUS not present. defer open");
        return;
    }
    // Ends as soon as a value of 0 or 1 is stored, else after 50 steps of 10 ms. A value stored by
    // an earlier notification skips the wait.
    for (uint32_t i = 0; i < kWaitSteps && Get(s_ModeValue) < 0; i++)
        vTaskDelay(pdMS_TO_TICKS(kWaitStepMs));
    const int32_t value = Get(s_ModeValue);
    if (value >= 0) {
        OpenWith(value);
        return;
    }
    Log_Print(0, "[USB] mode NTF timeout(%lums). open as MIDI+AUDIO",
              static_cast<unsigned long>(kWaitSteps * kWaitStepMs));
    OpenWith(1);
}

void UsbMode_OnVbusPresent(void)
{
    if (Get(s_ShutDown) || !Get(s_OpenPending))
        return;
    UsbMode_Open();
}

void UsbMode_OnVbusLost(void)
{
    // s_Opened decides here: when VBUS goes before an open has succeeded there is nothing to
    // close, and the open simply stays pending.
    if (Get(s_ShutDown) || !Get(s_Opened))
        return;
    FileTransfer_Abort();
    Close();
    Set(s_OpenPending, 1);
    Log_Print(0, "[USB] VBUS lost. closed");
}

void UsbMode_Shutdown(void)
{
    Set(s_ShutDown, 1);
    if (Get(s_Opened))
        Close();
}

void UsbMode_OnModeValue(uint32_t, uint32_t value)
{
    const int32_t mode = value != 0 ? 1 : 0;
    Set(s_ModeValue, mode);
    // The value is already stored, so a pending open will use it; after a shutdown nothing may
    // open the device again.
    if (Get(s_OpenPending) || Get(s_ShutDown))
        return;
    if (!Get(s_Opened) || mode == Get(s_CurrentMode))
        return;
    UsbAudioBridge_SetPaused(1);
    usb_func_stop();
    Set(s_Opened, 0);
    vTaskDelay(pdMS_TO_TICKS(kLeaveMs));  // the host sees the device leave
    OpenWith(mode);
}

UsbModeState UsbMode_State(void)
{
    return UsbModeState{Get(s_ModeValue), Get(s_OpenPending), Get(s_CurrentMode), Get(s_Opened), Get(s_ShutDown)};
}

void UsbMode_ResetForTest(void)
{
    Set(s_ModeValue, -1);
    Set(s_OpenPending, 1);
    Set(s_CurrentMode, -1);
    Set(s_Opened, 0);
    Set(s_ShutDown, 0);
}
