#include "fxcore/core/base/event_loop.h"

#include "fxcore/core/base/event_queue.h"

#include <cstdio>

static EventLoopHooks s_Hooks;

void EventLoop_SetHooks(const EventLoopHooks* hooks)
{
    s_Hooks = hooks ? *hooks : EventLoopHooks{};
}

static void s_Notify(uint16_t cmd, const void* payload, uint32_t size)
{
    if (s_Hooks.notify)
        s_Hooks.notify(cmd, payload, size);
}

static void s_NotifyWord(uint16_t cmd, uint32_t word)
{
    s_Notify(cmd, &word, sizeof word);
}

void EvSys_Dispatch(const AppEvent* e)
{
    switch (e->category) {
    case 0:
        if (e->id == 4) {
            std::printf("Ev_Sys_Power_PwrSwShutDown\n");
            if (s_Hooks.power_off)
                s_Hooks.power_off();
        }
        break;
    case 4:
        if (e->id == 16) {
            std::printf("Ev_Sys_Ui_Commu_Error\n");
        } else if (e->id == 17) {
            std::printf("Ev_Sys_UiEv_FactoryReset\n");
            if (s_Hooks.factory_reset)
                s_Hooks.factory_reset();
        } else if (e->id == 18) {
            std::printf("Ev_Sys_UiEv_CloudConfirm\n");
            s_Notify(kEvNtfCloudConnectConfirm, nullptr, 0);
        }
        break;
    case 6:
        if (e->id >= 19 && e->id <= 22)
            s_NotifyWord(static_cast<uint16_t>(kEvNtfLooperStateChanged + (e->id - 19)), e->flag);
        break;
    default:
        break;
    }
}

// Ids 4..6: the IR, NAM and DAZ slot-list applies.
static void s_ListApply(const char* name, int (*reload)(uint32_t, EvListApplyResult*), uint16_t result_cmd,
                        uint32_t flags)
{
    std::printf("%s flags=0x%08lX\n", name, static_cast<unsigned long>(flags));
    if (!reload)
        return;
    EvListApplyResult result = {};
    reload(flags, &result);
    s_Notify(result_cmd, &result, sizeof result);
    s_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

// 270 and 276: {code, index, registry entries, missing-unit mask}.
static void s_NotifyRegistryResult(uint16_t cmd, uint32_t code, int32_t index)
{
    uint32_t count = 0, missing = 0;
    if (s_Hooks.registry_state)
        s_Hooks.registry_state(&count, &missing);
    const uint32_t payload[4] = {code, static_cast<uint32_t>(index), count, missing};
    s_Notify(cmd, payload, sizeof payload);
}

static void s_EfxListApply(void)
{
    std::printf("Ev_MidiApp_Req_EfxListApply\n");
    if (!s_Hooks.efx_list_reload)
        return;
    const bool rebuilt = s_Hooks.efx_list_reload() == 1;
    s_NotifyRegistryResult(kEvNtfEfxListApplyResult, rebuilt ? 0u : 1u, -1);
    s_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

static void s_EfxListChange(void)
{
    std::printf("Ev_MidiApp_Req_EfxListChange\n");
    if (!s_Hooks.efx_list_change)
        return;
    int32_t index = -1;
    int code = s_Hooks.efx_list_change(&index);
    s_NotifyRegistryResult(kEvNtfEfxListChangeResult, static_cast<uint32_t>(code), index);
    if (code < 2)
        s_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

static void s_EfxListSync(void)
{
    std::printf("Ev_MidiApp_Req_EfxListSync\n");
    if (!s_Hooks.efx_list_sync)
        return;
    uint32_t updated = 0;
    int32_t index = -1;
    int code = s_Hooks.efx_list_sync(&updated, &index);
    const uint32_t payload[3] = {static_cast<uint32_t>(code), updated, static_cast<uint32_t>(index)};
    s_Notify(kEvNtfEfxListSyncResult, payload, sizeof payload);
    if (updated)
        s_Notify(kEvNtfEffectListChanged, nullptr, 0);
}

static void s_EfxUsage(void)
{
    std::printf("Ev_MidiApp_Req_EfxUsage\n");
    if (!s_Hooks.efx_usage_build)
        return;
    uint32_t size = 0;
    bool built = s_Hooks.efx_usage_build(&size) == 0;
    const uint32_t payload[2] = {built ? 0u : 1u, built ? size : 0u};
    s_Notify(kEvNtfEfxUsageDone, payload, sizeof payload);
}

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
    switch (e->id) {
    case 4: s_ListApply("Ev_MidiApp_Req_IrListApply", s_Hooks.ir_reload, kEvNtfIrListApplyResult, e->flag); break;
    case 5: s_ListApply("Ev_MidiApp_Req_NamListApply", s_Hooks.nam_reload, kEvNtfNamListApplyResult, e->flag); break;
    case 6: s_ListApply("Ev_MidiApp_Req_DazListApply", s_Hooks.daz_reload, kEvNtfDazListApplyResult, e->flag); break;
    case 7: s_EfxListApply(); break;
    case 8: s_EfxListChange(); break;
    case 9: s_EfxListSync(); break;
    case 10: s_EfxUsage(); break;
    case 11: s_Call(s_Hooks.capture_enter); break;
    case 12: s_Call(s_Hooks.capture_exit); break;
    case 13: s_Call(s_Hooks.capture_clear); break;
    case 14: s_Call(s_Hooks.capture_play_signal); break;
    case 15: s_Call(s_Hooks.capture_replay, e->flag); break;
    case 16: s_Call(s_Hooks.capture_on_level, e->flag); break;
    case 17: s_Call(s_Hooks.capture_start_record); break;
    case 18: s_Call(s_Hooks.capture_save_recording); break;
    default: break;
    }
}

void EvButton_Dispatch(const AppEvent* e)
{
    // fxcore posts no button events; the panel firmware handles its own.
    (void)e;
}

void EventLoop_DispatchOne(const AppEvent* e)
{
    switch (e->source) {
    case kEvSrcSystem: EvSys_Dispatch(e); break;
    case kEvSrcMidiApp: EvMidiApp_Dispatch(e); break;
    case kEvSrcButton: EvButton_Dispatch(e); break;
    default: break;
    }
}

[[noreturn]] void EventLoop_Run(void)
{
    for (;;) {
        AppEvent e;
        if (EventQueue_Receive(&e) == 0)
            EventLoop_DispatchOne(&e);
    }
}

[[noreturn]] void Main_Thread(void)
{
    EventLoop_Run();
}
