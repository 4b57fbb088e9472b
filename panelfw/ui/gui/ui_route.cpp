// Which inputs the overlays (the BPM and all-bypass toasts, the footswitch
// popup of the Home screens) take before their normal action.
#include "native_vars.h"
#include "panelfw/ui/gui/gui.h"
#include "panelfw/ui/gui/gui_later.h"
#include "panelfw/ui/gui/ui_popup.h"
#include "panelfw/ui/home/footswitch.h"
#include "panelfw/ui/home/home_objects.h"
#include "panelfw/Core/hooks/hooks.h"
#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/ui_calls.h"

namespace {

enum : uint32_t { kEncoder = 0, kPush = 1, kFootswitch = 2, kPair = 3, kKey6 = 4, kSceneTouch = 5 };
enum : uint32_t { kPress = 1, kRelease = 2, kLong = 3 };
enum : uint8_t { kToastBpm = 2, kToastAllBypass = 3 };
constexpr uint32_t kFunctionTapTempo = 1;

// Key 6's function as fxcore last reported it (0 until then).
uint32_t s_key6Function;

uint32_t Key6Function() { return __atomic_load_n(&s_key6Function, __ATOMIC_RELAXED); }

// Keys whose press an overlay took: their long press and release go too.
uint32_t s_consumedKeys;

uint32_t KeyBit(uint32_t kind, int32_t index)
{
    if (kind == kPush)
        return 1u;
    if (kind == kKey6)
        return 2u;
    if (kind == kFootswitch && index >= 0 && index <= 3)
        return 4u << index;
    return 0;
}

bool TapTempoFootswitch(int32_t i)
{
    return i >= 0 && i <= 3 && UiVar_Int(kVar_footswitch_function_1 + i) == static_cast<int32_t>(kFunctionTapTempo);
}

// The footswitch popup closed into the cursor: true when one was shown.
bool CloseFootswitchPopup()
{
    if (get_var_fsw_popup_index() < 0)
        return false;
    Ui_ApplyPendingSelect();
    return true;
}

bool AnyOverlay() { return Ui_GetToastKind(0) != 0 || Ui_GetToastKind(1) != 0; }

// Whether the BPM overlay stays for an input of that kind: the input is the
// one that drives it.
bool BpmStaysFor(uint32_t kind, int32_t index)
{
    switch (kind) {
    case kPush:
        return get_var_ui_mode() == 0 && get_var_fsw_popup_index() < 0 && get_var_cursor_visible() != 0 &&
               TapTempoFootswitch(get_var_cursor_pos() - 17);
    case kFootswitch:
    case kSceneTouch:
        return TapTempoFootswitch(index);
    case kKey6:
        return Key6Function() == kFunctionTapTempo;
    default:
        return false;
    }
}

// Closes every overlay the input does not drive; true when one stayed open.
bool CloseOverlaysFor(uint32_t kind, int32_t index)
{
    bool stayed = false;
    for (uint32_t d = 0; d < 2; d++) {
        const uint8_t k = Ui_GetToastKind(d);
        if (k == 0)
            continue;
        if (k == kToastBpm && BpmStaysFor(kind, index)) {
            const uint8_t other = Ui_GetToastKind(1 - d);
            const bool otherOk = (kind != kFootswitch && kind != kSceneTouch) || other == 0 ||
                                 (other == kToastBpm && BpmStaysFor(kind, index));
            if (otherOk) {
                stayed = true;
                continue;
            }
        }
        if (k == kToastAllBypass)
            IpcReq_AllBypassSet(0);
        Ui_CloseToast(d, 1);
        if (k == kToastBpm)
            Ui_TapTempoCancel(1);
    }
    return stayed;
}

uint32_t Consume(uint32_t kind, uint32_t state, int32_t index)
{
    if (state == kPress)
        s_consumedKeys |= KeyBit(kind, index);
    return 1;
}

}  // namespace

void Ui_ControlSwitchFunction(uint32_t function)
{
    __atomic_store_n(&s_key6Function, function, __ATOMIC_RELAXED);
}

uint32_t Ui_RouteOverlayInput(uint32_t kind, uint32_t state, int32_t index)
{
    if (!GuiMutex)
        return 0;
    const bool keyed = kind == kPush || kind == kKey6 || (kind == kFootswitch && index >= 0 && index <= 3);
    if (state == kRelease || state == kLong) {
        if (!keyed)
            return 0;
        const uint32_t bit = KeyBit(kind, index);
        const bool taken = (s_consumedKeys & bit) != 0;
        if (state == kRelease)
            s_consumedKeys &= ~bit;
        return taken ? 1 : 0;
    }
    if (kind == kPair) {
        if (CloseFootswitchPopup())
            return 1;
        return (s_consumedKeys & 0x3Cu) != 0 ? 1 : 0;
    }
    if ((kind == kFootswitch || kind == kKey6) && CloseFootswitchPopup())
        return Consume(kind, state, index);
    if (kind == kEncoder) {
        if (!AnyOverlay())
            return 0;
        if (Ui_GetToastKind(0) == kToastBpm || Ui_GetToastKind(1) == kToastBpm) {
            if (index != 0) {
                Bpm_Step(index);
                for (uint32_t d = 0; d < 2; d++)
                    if (Ui_GetToastKind(d) == kToastBpm)
                        Ui_RestartToastTimer(d, 1);
            }
            return 1;
        }
        CloseOverlaysFor(kind, index);
        return 1;
    }
    if (!AnyOverlay())
        return 0;
    if (CloseOverlaysFor(kind, index))
        return 0;
    return Consume(kind, state, index);
}

// Tests: no key taken.
void Ui_RouteForget(void) { s_consumedKeys = 0; }
