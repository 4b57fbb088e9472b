/*
 * Answers a set of UI calls by writing each one as a text line to a log and returning a preset
 * value. Record formats the line, prints it, passes it to UiRecord_Sink when one is set, and
 * appends it to the log; calls with a result then ask AnswerOf. A caller sets the answers first,
 * runs its code and reads UiRecord_Log.
 */
#include "panelfw/ui_record/ui_record.h"

#include "panelfw/Core/log.h"
#include "panelfw/Core/ui_calls.h"

#include <cstdio>
#include <cstring>

namespace {

char s_Log[8192];
size_t s_Len;

struct Answer {
    const char* name;
    int32_t value;
};
// Only these names can be answered: setting another name changes nothing, and looking one up gives
// 0. UiRecord_Clear leaves the values alone.
Answer s_Answers[] = {{"Ui_FootswitchTargetMissing", 0}, {"get_var_edit_slot", 0}, {"get_var_rig_number", 0}, {"get_var_ui_mode", 0}};

// Formats must use %ld, as both arguments are long; snprintf ignores those a format does not use.
void Record(const char* fmt, long a, long b)
{
    char line[96];
    std::snprintf(line, sizeof line, fmt, a, b);
    Log_Print(0, "[UI] %s", line);
    if (UiRecord_Sink)
        UiRecord_Sink(line);
    const size_t n = std::strlen(line);
    // The 2 covers newline and terminator. A line that does not fit is dropped whole: at length
    // 8160, 30 characters make 8192, which is refused.
    if (s_Len + n + 2 < sizeof s_Log) {
        std::memcpy(s_Log + s_Len, line, n);
        s_Len += n;
        s_Log[s_Len++] = '\n';
        s_Log[s_Len] = 0;
    }
}

int32_t AnswerOf(const char* name)
{
    for (const Answer& a : s_Answers) {
        if (!std::strcmp(a.name, name))
            return a.value;
    }
    return 0;
}

}  // namespace

const char* UiRecord_Log(void)
{
    return s_Log;
}

void UiRecord_Clear(void)
{
    s_Len = 0;
    s_Log[0] = 0;
}

void UiRecord_SetAnswer(const char* name, int32_t value)
{
    for (Answer& a : s_Answers) {
        if (!std::strcmp(a.name, name))
            a.value = value;
    }
}

void Ui_RequestInitialState(void)
{
    Record("Ui_RequestInitialState()", 0, 0);
}

void Ui_SetRequestedScene(int32_t scene)
{
    Record("Ui_SetRequestedScene(%ld)", scene, 0);
}

uint32_t Ui_FootswitchTargetMissing(uint32_t footswitch)
{
    Record("Ui_FootswitchTargetMissing(%ld)", static_cast<long>(footswitch), 0);
    return static_cast<uint32_t>(AnswerOf("Ui_FootswitchTargetMissing"));
}

// The screens' native variables take the place of these four where they are
// linked in.
__attribute__((weak)) int32_t get_var_edit_slot(void)
{
    Record("get_var_edit_slot()", 0, 0);
    return AnswerOf("get_var_edit_slot");
}

__attribute__((weak)) int32_t get_var_rig_number(void)
{
    Record("get_var_rig_number()", 0, 0);
    return AnswerOf("get_var_rig_number");
}

// Asked for every MIDI message: answered, not logged.
__attribute__((weak)) int32_t get_var_ui_mode(void)
{
    return AnswerOf("get_var_ui_mode");
}

__attribute__((weak)) void set_var_program_number(int32_t value)
{
    Record("set_var_program_number(%ld)", value, 0);
}
