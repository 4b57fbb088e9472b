/*
 * Keeps an answer and a call count for each named hook in one table. MidiHooks_Note counts a call,
 * and tests preset answers, read counts and clear both by name.
 */
#include "tests/support/panel_ui_record/midi_hooks_standin.h"

#include <cstring>

namespace {

struct Hook {
    const char* name;
    uint32_t answer;
    uint32_t calls;
};
Hook s_Hooks[] = {
    {"Inspection_IsActive", 0, 0},      {"Inspection_IsMidiTestRunning", 0, 0},
    {"Inspection_OnMidiReceive", 0, 0}, {"EfxEditor_Dispatch", 0, 0},
    {"EfxEditor_ReleaseMomentary", 0, 0}, {"MidiFfs_Handle", 0, 0},
    {"EfxEditor_NotifyParam", 0, 0},
    {"RigSet_TxFswMode", 0, 0}, {"RigSet_TxStompAssign", 0, 0},
    {"EfxEditor_NotifyProgram", 0, 0}, {"RigSet_CountBpmRead", 0, 0},
    {"RigSet_NotifyStateChange", 0, 0}, {"EfxEditor_NotifyScene", 0, 0}, {"RigSet_TxRoutingAssign", 0, 0},
};

Hook* Find(const char* name)
{
    for (Hook& h : s_Hooks) {
        if (!std::strcmp(h.name, name))
            return &h;
    }
    return nullptr;
}

uint32_t Call(const char* name)
{
    // The name must have a row in s_Hooks, because the result is used unchecked; MidiHooks_Set
    // ignores an unknown name and MidiHooks_Count gives 0.
    Hook* h = Find(name);
    // Atomic, so calls from several threads are all counted; relaxed order says nothing about
    // other data.
    __atomic_add_fetch(&h->calls, 1, __ATOMIC_RELAXED);
    return __atomic_load_n(&h->answer, __ATOMIC_RELAXED);
}

}  // namespace

void MidiHooks_Note(const char* name)
{
    Call(name);
}




void MidiHooks_Set(const char* name, uint32_t value)
{
    if (Hook* h = Find(name))
        __atomic_store_n(&h->answer, value, __ATOMIC_RELAXED);
}

uint32_t MidiHooks_Count(const char* name)
{
    Hook* h = Find(name);
    return h ? __atomic_load_n(&h->calls, __ATOMIC_RELAXED) : 0;
}

// These are plain writes, so reset only while no other thread is calling a hook.
void MidiHooks_Reset(void)
{
    for (Hook& h : s_Hooks) {
        h.answer = 0;
        h.calls = 0;
    }
}
