#pragma once
// The Daze Zazada screens (ui_mode 18): four track pads whose presses,
// holds and releases go to the editor as (track, mode) control messages.
#include <cstdint>

#include "platform/flow/flow.h"
#include "platform/lvgl/lvgl.h"

// The pads' touch state.
struct PlayStudioTouch {
    uint32_t pressedMask;
    uint32_t longMask;
    uint32_t pressTick[4];
};

constexpr uint32_t kPlayStudioHoldMs = 800;

// PlayStudio_Enter and Ui_PlayStudioRemoteSync are in ui_calls.h.
// Touch events of pad `track` (0..3): pressed, pressing, lost, released, reset.
void PlayStudio_OnTrackEvent(uint32_t track, lv_event_code_t code);
void PlayStudio_RefreshTracks(void);
PlayStudioTouch PlayStudio_Touch(void);

void action_play_studio_enter(void);
void action_play_studio_exit(void);
void action_play_studio_encoder(void);
void action_play_studio_press(void);
void PlayStudioUi_RegisterActions(FlowAction* table);
// Tests: the touch state cleared.
void PlayStudioUi_Reset(void);
