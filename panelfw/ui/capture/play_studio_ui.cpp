/*
 * Turns touches on four track pads into (track, mode) control messages and keeps the active tracks
 * in play_studio_tracks, one bit per track, from which the pads' checked state is drawn. Messages
 * start in two places: the LVGL events hooked by PlayStudio_Enter, which also time the hold, and
 * the TrackAction entries of the action table. Both routes update the variable and redraw before
 * they send a press or release. The event route also keeps s_touch, which the table actions leave
 * alone.
 */
#include "panelfw/ui/capture/play_studio_ui.h"

#include <cstdio>
#include <initializer_list>

#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/ui_screens.h"
#include "panelfw/ui/edit/edit_objects.h"
#include "panelfw/ui/home/home_actions.h"
#include "panelfw/Core/led.h"
#include "panelfw/Core/hooks/hooks.h"
#include "panelfw/Core/midi/inspection.h"
#include "panelfw/Core/midi/play_studio.h"
#include "panelfw/Core/ui_calls.h"

// The tuner's stop (timer deleted, TunerModeSet 0, edit flags cleared) where
// the tuner's logic is linked (a hook point).
FX_HOOK void Tuner_StopIfRunning(void);

namespace {

constexpr int32_t kModeInspectionMenu = 16;
constexpr int32_t kModePlayStudio = 18;
constexpr uint32_t kTracks = 4;

PlayStudioTouch s_touch;

// Tracks count from 0 but object names from 1: track 0 with "_bg" gives "play_studio_panel1_bg".
// Callers test the result for null.
lv_obj_t* Pad(uint32_t track, const char* suffix)
{
    char name[40];
    std::snprintf(name, sizeof name, "play_studio_panel%u%s", static_cast<unsigned>(track + 1), suffix);
    return Ui_ObjectNamed(name);
}

// The track number itself travels in the user-data pointer, so nothing is allocated or freed for
// it.
void OnPadEvent(lv_event_t* e)
{
    PlayStudio_OnTrackEvent(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lv_event_get_user_data(e))),
                            lv_event_get_code(e));
}

// The flow-bound form: the bit on or off and the control message.
void Track(uint32_t track, uint32_t mode)
{
    // A nonzero mode sets the bit, so a hold (mode 2) keeps the pad checked and mode 0 clears it.
    // With tracks 0b0001, track 2 and mode 1 give 0b0101.
    int32_t tracks = get_var_play_studio_tracks();
    if (mode)
        tracks |= 1 << track;
    else
        tracks &= ~(1 << track);
    set_var_play_studio_tracks(tracks);
    PlayStudio_RefreshTracks();
    PlayStudio_SendControl(track, mode);
}

template <uint32_t T, uint32_t M>
void TrackAction()
{
    Track(T, M);
}

void Leave()
{
    PlayStudio_ExitLocal();
    Ui_ReturnHome();
}

}  // namespace

uint32_t PlayStudio_Enter(void)
{
    // Refused before the lock is taken, so this return has nothing to release.
    if (Inspection_IsActive() || Ui_IsPopupShown() || Ui_IsBusyOverlayShown())
        return 0;
    if (GuiMutex)
        Gui_Lock("PlayStudio_Enter");
    uint32_t entered = 0;
    if (get_var_ui_mode() != kModeInspectionMenu) {
        // Each display is made the default before its screen is loaded; taking the left one last
        // leaves it the default afterwards.
        action_default_display_right();
        Flow_LoadScreen(kPlay_Studio_R + 1);
        action_default_display_left();
        Flow_LoadScreen(kPlay_Studio_L + 1);
        set_var_right_screen_name("Play_Studio_R");
        for (uint32_t t = 0; t < kTracks; ++t) {
            lv_obj_t* pad = Pad(t, "");
            if (!pad)
                continue;
            // the pad takes the touch whole: its panel and picture pass it on
            for (const char* inner : {"_bg", "_label"})
                if (lv_obj_t* o = Pad(t, inner))
                    lv_obj_remove_flag(o, LV_OBJ_FLAG_CLICKABLE);
            void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(t));
            // Entering again would otherwise stack a second handler on the pad, and each event
            // would be handled twice.
            lv_obj_remove_event_cb_with_user_data(pad, OnPadEvent, data);
            lv_obj_add_event_cb(pad, OnPadEvent, LV_EVENT_ALL, data);
        }
        entered = 1;
    }
    if (GuiMutex)
        Gui_Unlock();
    return entered;
}

void Ui_PlayStudioRemoteSync(void)
{
    if (GuiMutex)
        Gui_Lock("Ui_PlayStudioRemoteSync");
    Ui_ReturnHomeIfMode(kModePlayStudio);
    if (GuiMutex)
        Gui_Unlock();
}

void PlayStudio_OnTrackEvent(uint32_t track, lv_event_code_t code)
{
    if (track >= kTracks)
        return;
    const uint32_t bit = 1u << track;
    switch (code) {
    case LV_EVENT_PRESSED:
        s_touch.pressedMask |= bit;
        s_touch.longMask &= ~bit;
        s_touch.pressTick[track] = lv_tick_get();
        set_var_play_studio_tracks(get_var_play_studio_tracks() | static_cast<int32_t>(bit));
        PlayStudio_RefreshTracks();
        PlayStudio_SendControl(track, 1);
        break;
    case LV_EVENT_PRESSING:
        // longMask limits the hold message to one per press, though PRESSING repeats. Pressed at
        // tick 1000, an event at 1790 sends nothing and one at 1800 sends mode 2.
        if ((s_touch.pressedMask & bit) && !(s_touch.longMask & bit) &&
            lv_tick_elaps(s_touch.pressTick[track]) >= kPlayStudioHoldMs) {
            s_touch.longMask |= bit;
            PlayStudio_SendControl(track, 2);
        }
        break;
    case LV_EVENT_PRESS_LOST:
    case LV_EVENT_RELEASED:
    case LV_EVENT_INDEV_RESET:
        // Whichever ending event comes first clears the bit and sends mode 0; a second one for the
        // same press finds the bit clear and sends nothing.
        if (s_touch.pressedMask & bit) {
            s_touch.pressedMask &= ~bit;
            s_touch.longMask &= ~bit;
            set_var_play_studio_tracks(get_var_play_studio_tracks() & ~static_cast<int32_t>(bit));
            PlayStudio_RefreshTracks();
            PlayStudio_SendControl(track, 0);
        }
        break;
    default:
        break;
    }
}

void PlayStudio_RefreshTracks(void)
{
    // Redraws every pad from the variable, so callers change the variable first. The panel and its
    // two inner parts each get the state.
    const int32_t tracks = get_var_play_studio_tracks();
    for (uint32_t t = 0; t < kTracks; ++t)
        for (const char* part : {"", "_bg", "_label"})
            if (lv_obj_t* o = Pad(t, part)) {
                if (tracks & (1 << t))
                    lv_obj_add_state(o, LV_STATE_CHECKED);
                else
                    lv_obj_remove_state(o, LV_STATE_CHECKED);
            }
}

PlayStudioTouch PlayStudio_Touch(void) { return s_touch; }

void action_play_studio_enter(void)
{
    // The hook may be left unlinked, so its address is tested before the call.
    if (Tuner_StopIfRunning)
        Tuner_StopIfRunning();
    for (uint32_t slot = 0; slot < 4; ++slot)
        Led_SetSlot(slot, kLedSteady, 0, 0);
    Led_SetMain(kLedSteady, 0, 0);
    set_var_cursor_pos(0);
    set_var_cursor_visible(0);
    set_var_play_studio_tracks(0);
    PlayStudio_RefreshTracks();
}

void action_play_studio_exit(void) { Leave(); }

void action_play_studio_encoder(void)
{
    // The turn is discarded: on this screen the encoder just reveals the cursor, whatever the
    // direction.
    set_var_encoder_delta(0);
    set_var_cursor_visible(1);
}

void action_play_studio_press(void)
{
    // Leaving by the panel takes a visible cursor; a press while it is hidden shows it and stays
    // on the screen.
    if (get_var_cursor_visible()) {
        Ui_StampPress();
        Leave();
    } else {
        set_var_cursor_visible(1);
    }
}

void PlayStudioUi_RegisterActions(FlowAction* t)
{
    // Up to 151 the entries come in pairs, on at 144 + 2 * track and off one above; holds are at
    // 156 + track. Track 2 has 148, 149 and 158.
    t[144] = TrackAction<0, 1>;
    t[145] = TrackAction<0, 0>;
    t[146] = TrackAction<1, 1>;
    t[147] = TrackAction<1, 0>;
    t[148] = TrackAction<2, 1>;
    t[149] = TrackAction<2, 0>;
    t[150] = TrackAction<3, 1>;
    t[151] = TrackAction<3, 0>;
    t[152] = action_play_studio_encoder;
    t[153] = action_play_studio_press;
    t[154] = action_play_studio_enter;
    t[155] = action_play_studio_exit;
    t[156] = TrackAction<0, 2>;
    t[157] = TrackAction<1, 2>;
    t[158] = TrackAction<2, 2>;
    t[159] = TrackAction<3, 2>;
}

void PlayStudioUi_Reset(void) { s_touch = {}; }
