// Recording stand-ins of the chain view, footswitch and list calls and the
// screen capture the editor commands make. Queries answer by name; a query
// of one unit or footswitch answers "Name(n)" when set, else "Name".
#include "panelfw/Core/ui_calls.h"
#include "tests/support/panel_ui_record/ui_record.h"

#include <cstdio>
#include <string_view>

// The LCD model's picture of a panel (host board only).
const uint16_t* BoardLcd_Frame(int panel) __attribute__((weak));

namespace {

// Formats may use fewer than two arguments, since surplus ones are ignored. Both travel as long,
// so callers cast what they pass.
void Line(const char* fmt, long a = 0, long b = 0)
{
    char line[128];
    std::snprintf(line, sizeof line, fmt, a, b);
    UiRecord_Line(line);
}

// With "UiChain_SlotCategory" at 2 and "UiChain_SlotCategory(5)" at 7, unit 5 answers 7 and the
// others 2. An own answer of 0 counts as not set and falls back to the general one, so a single
// unit cannot be set to 0 against it. A unit of -1 looks under 4294967295.
int32_t Of(const char* name, uint32_t n)
{
    char key[64];
    std::snprintf(key, sizeof key, "%s(%lu)", name, static_cast<unsigned long>(n));
    const int32_t v = UiRecord_Answer(key);
    return v ? v : UiRecord_Answer(name);
}

}  // namespace


UI_RECORD_WEAK uint32_t UiChain_SlotTypeId(int32_t unit)
{
    return static_cast<uint32_t>(Of("UiChain_SlotTypeId", unit));
}
UI_RECORD_WEAK uint32_t UiChain_SlotCategory(int32_t unit)
{
    return static_cast<uint32_t>(Of("UiChain_SlotCategory", unit));
}
UI_RECORD_WEAK bool UiChain_IsRoutingSlot(int32_t unit)
{
    return Of("UiChain_IsRoutingSlot", unit) != 0;
}
UI_RECORD_WEAK bool UiChain_SplitPointWithMixer(int32_t unit)
{
    return Of("UiChain_SplitPointWithMixer", unit) != 0;
}
UI_RECORD_WEAK uint32_t UiChain_AnyOnfAssigned(void)
{
    return static_cast<uint32_t>(UiRecord_Answer("UiChain_AnyOnfAssigned"));
}
UI_RECORD_WEAK void Ui_StompAutoAssign(uint32_t unit, uint32_t type)
{
    Line("Ui_StompAutoAssign(%ld, 0x%08lX)", static_cast<long>(unit), static_cast<long>(type));
}

UI_RECORD_WEAK int32_t Ui_CaptureScreen(uint32_t display, const uint16_t** pixels, uint32_t* width, uint32_t* height)
{
    Line("Ui_CaptureScreen(%ld)", static_cast<long>(display));
    // Only a negative answer forces a failure, and it is returned as it stands; 0 or more goes on
    // to the real picture.
    const int32_t fail = UiRecord_Answer("Ui_CaptureScreen");
    if (fail < 0)
        return fail;
    // The function's address is tested before the call because it is null where no board model is
    // linked. On -1 the three outputs are not written, so the caller must check the result first.
    if (display > 1 || !BoardLcd_Frame || !BoardLcd_Frame(static_cast<int>(display)))
        return -1;
    *pixels = BoardLcd_Frame(static_cast<int>(display));
    *width = 320;
    *height = 240;
    return 0;
}

UI_RECORD_WEAK uint32_t PlayStudio_Enter(void)
{
    Line("PlayStudio_Enter()");
    return static_cast<uint32_t>(UiRecord_Answer("PlayStudio_Enter"));
}
UI_RECORD_WEAK void Ui_PlayStudioRemoteSync(void)
{
    Line("Ui_PlayStudioRemoteSync()");
}
UI_RECORD_WEAK void Ui_BusyOverlayBegin(int32_t durationMs, uint32_t locked)
{
    Line("Ui_BusyOverlayBegin(%ld, %ld)", durationMs, static_cast<long>(locked));
}
UI_RECORD_WEAK void Ui_BusyOverlayFinish(uint32_t locked)
{
    Line("Ui_BusyOverlayFinish(%ld)", static_cast<long>(locked));
}

// The GUI port issue defines these strongly.
UI_RECORD_WEAK int32_t get_var_program_number(void)
{
    return UiRecord_Answer("get_var_program_number");
}
UI_RECORD_WEAK int32_t get_var_int(const char* name)
{
    return UiRecord_Answer(name);
}
UI_RECORD_WEAK void set_var_int(const char* name, int32_t value)
{
    char line[96];
    std::snprintf(line, sizeof line, "set_var_int(%s, %ld)", name, static_cast<long>(value));
    UiRecord_Line(line);
    // The rig number is mirrored to the key that get_var_rig_number answers from, so a later read
    // shows the write. Other names are only logged: here get_var_int does not read back what was
    // set.
    if (!std::string_view(name).compare("rig_number"))
        UiRecord_SetAnswer("get_var_rig_number", value);
}
