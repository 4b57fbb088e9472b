#include "panelfw/Core/hooks/midi_hooks.h"

#include <cstring>

namespace {

struct Hook {
    const char* name;
    uint32_t answer;
    uint32_t calls;
};
Hook s_Hooks[] = {
    {"FileTransferSysEx_Handle", 0, 0},
    {"PlayStudio_IsActive", 0, 0},     {"PlayStudio_ExitByDisconnect", 0, 0},
    {"PlayStudio_Handle", 0, 0},       {"NamCapture_Handle", 0, 0},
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

uint32_t Call(const char* name)
{
    Hook* h = Find(name);
    __atomic_add_fetch(&h->calls, 1, __ATOMIC_RELAXED);
    return __atomic_load_n(&h->answer, __ATOMIC_RELAXED);
}

}  // namespace

void FileTransferSysEx_Handle(MidiPort*, const uint8_t*, int32_t) { Call("FileTransferSysEx_Handle"); }
uint32_t PlayStudio_IsActive(void) { return Call("PlayStudio_IsActive"); }
void PlayStudio_ExitByDisconnect(void) { Call("PlayStudio_ExitByDisconnect"); }
void PlayStudio_Handle(MidiPort*, const uint8_t*, int32_t) { Call("PlayStudio_Handle"); }
void NamCapture_Handle(MidiPort*, const uint8_t*, int32_t) { Call("NamCapture_Handle"); }
void EfxList_Handle(MidiPort*, const uint8_t*, int32_t) { Call("EfxList_Handle"); }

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

void MidiHooks_Reset(void)
{
    for (Hook& h : s_Hooks) {
        h.answer = 0;
        h.calls = 0;
    }
}
