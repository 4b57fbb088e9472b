#include "tests/support/panel_ui_record/ui_record.h"

#include "panelfw/Core/ipc_req.h"
#include "panelfw/Core/log.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdio>
#include <cstring>

namespace {

char s_Log[8192];
size_t s_Len;

// A name has to fit in 47 characters, because lookups compare the full name with this stored copy.
struct Answer {
    char name[48];
    int32_t value;
};
Answer s_Answers[96];
uint32_t s_AnswerCount;

// With the format "%s" the argument a carries a pointer, which needs a long as wide as a pointer.
// The text is then printed as data, so a percent sign in a finished line is not taken for a
// conversion.
void Record(const char* fmt, long a, long b)
{
    char line[256];
    if (!std::strcmp(fmt, "%s"))
        std::snprintf(line, sizeof line, "%s", reinterpret_cast<const char*>(a));
    else
        std::snprintf(line, sizeof line, fmt, a, b);
    Log_Print(0, "[UI] %s", line);
    if (UiRecord_Sink)
        UiRecord_Sink(line);
    const size_t n = std::strlen(line);
    // The 2 covers the newline and the terminator. A line that does not fit is left out whole, so
    // the log ends on a complete line; console and sink have already had it.
    if (s_Len + n + 2 < sizeof s_Log) {
        std::memcpy(s_Log + s_Len, line, n);
        s_Len += n;
        s_Log[s_Len++] = '\n';
        s_Log[s_Len] = 0;
    }
}

int32_t AnswerOf(const char* name)
{
    for (uint32_t i = 0; i < s_AnswerCount; i++) {
        if (!std::strcmp(s_Answers[i].name, name))
            return s_Answers[i].value;
    }
    return 0;
}

}  // namespace

UI_RECORD_WEAK const char* UiRecord_Log(void)
{
    return s_Log;
}

UI_RECORD_WEAK void UiRecord_Clear(void)
{
    s_Len = 0;
    s_Log[0] = 0;
}

void UiRecord_SetAnswer(const char* name, int32_t value)
{
    // A known name is overwritten in place, so the table holds one entry per name.
    for (uint32_t i = 0; i < s_AnswerCount; i++) {
        if (!std::strcmp(s_Answers[i].name, name)) {
            s_Answers[i].value = value;
            return;
        }
    }
    if (s_AnswerCount < sizeof s_Answers / sizeof s_Answers[0]) {
        std::snprintf(s_Answers[s_AnswerCount].name, sizeof s_Answers[0].name, "%s", name);
        s_Answers[s_AnswerCount++].value = value;
    }
}

UI_RECORD_WEAK void UiRecord_ResetAnswers(void)
{
    s_AnswerCount = 0;
}

void UiRecord_Line(const char* line)
{
    Record("%s", reinterpret_cast<long>(line), 0);
}

int32_t UiRecord_Answer(const char* name)
{
    return AnswerOf(name);
}

// Records the call and sends the initial-state requests of start-up.
UI_RECORD_WEAK void Ui_RequestInitialState(void)
{
    Record("Ui_RequestInitialState()", 0, 0);
    IpcReq_PatchInfoGet(0);
    IpcReq_CurrentSceneGet();
    // Read straight from the table, so this lookup adds no line to the log.
    IpcReq_OnOffAssignGet(static_cast<uint32_t>(AnswerOf("get_var_program_number")));
    for (uint32_t slot = 0; slot < 4; slot++)
        IpcReq_SceneSlotModeGet(slot);
    IpcReq_BpmGet();
    IpcReq_RoutingAssignGet();
    IpcReq_StompModeGet();
}

UI_RECORD_WEAK void Ui_SetRequestedScene(int32_t scene)
{
    Record("Ui_SetRequestedScene(%ld)", scene, 0);
}

UI_RECORD_WEAK uint32_t Ui_FootswitchTargetMissing(uint32_t footswitch)
{
    Record("Ui_FootswitchTargetMissing(%ld)", static_cast<long>(footswitch), 0);
    return static_cast<uint32_t>(AnswerOf("Ui_FootswitchTargetMissing"));
}

// The screens' native variables take the place of these four where they are
// linked in.
UI_RECORD_WEAK int32_t get_var_edit_slot(void)
{
    Record("get_var_edit_slot()", 0, 0);
    return AnswerOf("get_var_edit_slot");
}

UI_RECORD_WEAK int32_t get_var_rig_number(void)
{
    Record("get_var_rig_number()", 0, 0);
    return AnswerOf("get_var_rig_number");
}

// Asked for every MIDI message: answered, not logged.
UI_RECORD_WEAK int32_t get_var_ui_mode(void)
{
    return AnswerOf("get_var_ui_mode");
}

UI_RECORD_WEAK void set_var_program_number(int32_t value)
{
    Record("set_var_program_number(%ld)", value, 0);
}
