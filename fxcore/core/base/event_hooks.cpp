// The dispatch's service table.
#include "fxcore/core/base/event_hooks.h"

static EventLoopHooks s_Hooks;

void EventHooks_Set(const EventLoopHooks* hooks)
{
    // Null stores a value-initialised table, so every service reads as absent.
    s_Hooks = hooks ? *hooks : EventLoopHooks{};
}

const EventLoopHooks* EventHooks_Get(void)
{
    return &s_Hooks;
}

void EventHooks_Notify(uint16_t cmd, const void* payload, uint32_t size)
{
    if (s_Hooks.notify)
        s_Hooks.notify(cmd, payload, size);
}

void EventHooks_NotifyWord(uint16_t cmd, uint32_t word)
{
    // The word lives only for this call, so a receiver that needs it later must copy it.
    EventHooks_Notify(cmd, &word, sizeof word);
}
