// The control app's requests, run through the dispatch's services.
#include "fxcore/core/base/ev_midi_app.h"

#include "fxcore/core/base/event_hooks.h"

#include <cstdio>

// Ids 4..6: the IR, NAM and DAZ slot-list applies.
static void s_ListApply(const char* name, int (*reload)(uint32_t, EvListApplyResult*), uint16_t result_cmd,
                        uint32_t flags)
{
    // Runs one slot-list reload: the hook fills a zeroed result, which goes out whole under the
    // list's own command, followed by the list-changed notice. The hook's return value is not
    // used, so both messages are sent whatever it returns.
    std::printf("%s flags=0x%08lX\n", name, static_cast<unsigned long>(flags));
    // Without a hook the request ends with no reply.
    if (!reload)
        return;
    EvListApplyResult result = {};
    reload(flags, &result);
    EventHooks_Notify(result_cmd, &result, sizeof result);
    EventHooks_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

// 270 and 276: {code, index, registry entries, missing-unit mask}.
static void s_NotifyRegistryResult(uint16_t cmd, uint32_t code, int32_t index)
{
    const EventLoopHooks* h = EventHooks_Get();
    uint32_t count = 0, missing = 0;
    // Both counts go out as 0 when this hook is not set.
    if (h->registry_state)
        h->registry_state(&count, &missing);
    // The index is sent as its 32-bit pattern, so -1 arrives as 0xFFFFFFFF.
    const uint32_t payload[4] = {code, static_cast<uint32_t>(index), count, missing};
    EventHooks_Notify(cmd, payload, sizeof payload);
}

static void s_EfxListApply(void)
{
    const EventLoopHooks* h = EventHooks_Get();
    std::printf("Ev_MidiApp_Req_EfxListApply\n");
    if (!h->efx_list_reload)
        return;
    // Only a return of 1 counts as rebuilt and is sent as code 0; other values are sent as 1. The
    // index is always -1 here, and the list-changed notice follows in both cases.
    const bool rebuilt = h->efx_list_reload() == 1;
    s_NotifyRegistryResult(kEvNtfEfxListApplyResult, rebuilt ? 0u : 1u, -1);
    EventHooks_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

static void s_EfxListChange(void)
{
    const EventLoopHooks* h = EventHooks_Get();
    std::printf("Ev_MidiApp_Req_EfxListChange\n");
    if (!h->efx_list_change)
        return;
    int32_t index = -1;
    int code = h->efx_list_change(&index);
    // Sent after the change, so the registry counts are read once the hook has finished.
    s_NotifyRegistryResult(kEvNtfEfxListChangeResult, static_cast<uint32_t>(code), index);
    // Codes below 2 also announce a changed list; from 2 on only the result goes out.
    if (code < 2)
        EventHooks_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

static void s_EfxListSync(void)
{
    const EventLoopHooks* h = EventHooks_Get();
    std::printf("Ev_MidiApp_Req_EfxListSync\n");
    if (!h->efx_list_sync)
        return;
    // These starting values stand if the hook leaves them alone: nothing updated, index -1.
    uint32_t updated = 0;
    int32_t index = -1;
    int code = h->efx_list_sync(&updated, &index);
    const uint32_t payload[3] = {static_cast<uint32_t>(code), updated, static_cast<uint32_t>(index)};
    EventHooks_Notify(kEvNtfEfxListSyncResult, payload, sizeof payload);
    // The notice depends on the updated value alone, not on the code.
    if (updated)
        EventHooks_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

static void s_EfxUsage(void)
{
    const EventLoopHooks* h = EventHooks_Get();
    std::printf("Ev_MidiApp_Req_EfxUsage\n");
    if (!h->efx_usage_build)
        return;
    uint32_t size = 0;
    // The hook returns 0 on success; after a failure the size goes out as 0, whatever the hook
    // stored.
    bool built = h->efx_usage_build(&size) == 0;
    const uint32_t payload[2] = {built ? 0u : 1u, built ? size : 0u};
    EventHooks_Notify(kEvNtfEfxUsageDone, payload, sizeof payload);
}

// Lets a hook stay unset: its request is then dropped silently. The second form passes one
// argument on.
static void s_Call(void (*fn)(void))
{
    if (fn)
        fn();
}

static void s_Call(void (*fn)(uint32_t), uint32_t arg)
{
    if (fn)
        fn(arg);
}

void EvMidiApp_Dispatch(const AppEvent* e)
{
    // The table itself must exist, as only its members are tested for null.
    const EventLoopHooks* h = EventHooks_Get();
    // The id picks the request. The event's flag is passed on only to the three list reloads and
    // to the replay and level hooks; ids outside 4 to 18 are ignored.
    switch (e->id) {
    case 4: s_ListApply("Ev_MidiApp_Req_IrListApply", h->ir_reload, kEvNtfIrListApplyResult, e->flag); break;
    case 5: s_ListApply("Ev_MidiApp_Req_NamListApply", h->nam_reload, kEvNtfNamListApplyResult, e->flag); break;
    case 6: s_ListApply("Ev_MidiApp_Req_DazListApply", h->daz_reload, kEvNtfDazListApplyResult, e->flag); break;
    case 7: s_EfxListApply(); break;
    case 8: s_EfxListChange(); break;
    case 9: s_EfxListSync(); break;
    case 10: s_EfxUsage(); break;
    case 11: s_Call(h->capture_enter); break;
    case 12: s_Call(h->capture_exit); break;
    case 13: s_Call(h->capture_clear); break;
    case 14: s_Call(h->capture_play_signal); break;
    case 15: s_Call(h->capture_replay, e->flag); break;
    case 16: s_Call(h->capture_on_level, e->flag); break;
    case 17: s_Call(h->capture_start_record); break;
    case 18: s_Call(h->capture_save_recording); break;
    default: break;
    }
}
