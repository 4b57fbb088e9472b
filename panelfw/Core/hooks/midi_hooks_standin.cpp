/*
 * Replaces editor functions by entries in one table of answers and call counts. Each function
 * passes its own name to Call, which finds the row, raises its count and returns its answer;
 * arguments are ignored, and void functions discard the answer. A test uses the same table from
 * the other side: it sets answers, reads counts and resets both. MidiHooks_Note lets code outside
 * count a call under a name in the table.
 */
#include "panelfw/Core/hooks/midi_hooks.h"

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
    {"EfxList_IrResult", 0, 0},
    {"EfxList_NamResult", 0, 0},
    {"EfxList_DazResult", 0, 0},
    {"EfxList_ApplyResult", 0, 0},
    {"EfxList_ChangeResult", 0, 0},
    {"EfxList_SyncResult", 0, 0},
    {"EfxList_UsageDone", 0, 0},
    {"EfxList_UsageData", 0, 0},
    {"EfxEditor_NotifyParam", 0, 0}, {"EfxList_CategoryAnswer", 0, 0},
    {"RigSet_TxFswMode", 0, 0}, {"RigSet_TxStompAssign", 0, 0},
    {"EfxEditor_NotifyProgram", 0, 0}, {"RigSet_CountBpmRead", 0, 0},
    {"RigSet_NotifyStateChange", 0, 0}, {"EfxEditor_NotifyScene", 0, 0}, {"RigSet_TxRoutingAssign", 0, 0},
    {"EfxList_EditedChanged", 0, 0}, {"EfxList_EditedAnswer", 0, 0},
    {"EfxList_Handle", 0, 0},
};

Hook* Find(const char* name)
{
    for (Hook& h : s_Hooks) {
        if (!std::strcmp(h.name, name))
            return &h;
    }
    return nullptr;
}

// The name must have a row in s_Hooks, because h is used directly; a new function here needs its
// row first.
uint32_t Call(const char* name)
{
    Hook* h = Find(name);
    // Atomic, so calls from several threads at once are all counted; the relaxed order promises
    // nothing about other data.
    __atomic_add_fetch(&h->calls, 1, __ATOMIC_RELAXED);
    return __atomic_load_n(&h->answer, __ATOMIC_RELAXED);
}

}  // namespace

void MidiHooks_Note(const char* name)
{
    Call(name);
}

uint32_t EfxList_CategoryAnswer(const uint8_t*, uint32_t) { return Call("EfxList_CategoryAnswer"); }

void EfxList_IrResult(const uint8_t*, uint32_t) { Call("EfxList_IrResult"); }
void EfxList_NamResult(const uint8_t*, uint32_t) { Call("EfxList_NamResult"); }
void EfxList_DazResult(const uint8_t*, uint32_t) { Call("EfxList_DazResult"); }
void EfxList_ApplyResult(const uint8_t*, uint32_t) { Call("EfxList_ApplyResult"); }
void EfxList_ChangeResult(const uint8_t*, uint32_t) { Call("EfxList_ChangeResult"); }
void EfxList_SyncResult(const uint8_t*, uint32_t) { Call("EfxList_SyncResult"); }
void EfxList_UsageDone(const uint8_t*, uint32_t) { Call("EfxList_UsageDone"); }
void EfxList_UsageData(const uint8_t*, uint32_t) { Call("EfxList_UsageData"); }

void EfxList_EditedChanged(uint32_t) { Call("EfxList_EditedChanged"); }
uint32_t EfxList_EditedAnswer(uint32_t) { return Call("EfxList_EditedAnswer"); }
void EfxList_Handle(MidiPort*, const uint8_t*, int32_t) { Call("EfxList_Handle"); }

// A name without a row is ignored, so a misspelt one changes no answer and gives no sign of it.
void MidiHooks_Set(const char* name, uint32_t value)
{
    if (Hook* h = Find(name))
        __atomic_store_n(&h->answer, value, __ATOMIC_RELAXED);
}

// 0 means either no call since the last reset or a name that is not in the table.
uint32_t MidiHooks_Count(const char* name)
{
    Hook* h = Find(name);
    return h ? __atomic_load_n(&h->calls, __ATOMIC_RELAXED) : 0;
}

// These are plain stores, unlike the atomic ones above, so reset only while no other thread can
// call in.
void MidiHooks_Reset(void)
{
    for (Hook& h : s_Hooks) {
        h.answer = 0;
        h.calls = 0;
    }
}
