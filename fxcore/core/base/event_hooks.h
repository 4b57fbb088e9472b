#pragma once
// The services the event dispatch runs and the notifications it sends.
#include <cstdint>

// Result of an IR, NAM or DAZ slot-list apply (IrListApplyResult and its kin).
struct EvListApplyResult {
    int32_t code;
    int32_t slot;
    int32_t registered;
    int32_t missing;
};

// Channel-2 notifications the dispatch sends.
enum : uint16_t {
    kEvNtfCloudConnectConfirm = 208,
    kEvNtfLooperStateChanged = 217,
    kEvNtfLooperFlagChanged = 218,
    kEvNtfLooperProgressChanged = 219,
    kEvNtfLooperCommandNotify = 220,
    kEvNtfIrListApplyResult = 262,
    kEvNtfNamListApplyResult = 264,
    kEvNtfDazListApplyResult = 266,
    kEvNtfEffectListChanged = 267,
    kEvNtfEfxListApplyResult = 270,
    kEvNtfEfxUsageDone = 272,
    kEvNtfEfxListChangeResult = 276,
    kEvNtfEfxListSyncResult = 277,
};

// The services the dispatch runs. A null entry does nothing: the event's line is
// still printed, but a missing service sends no result either.
struct EventLoopHooks {
    void (*power_off)(void);  // the power-off road; does not return
    void (*factory_reset)(void);  // ends with FactoryResetDone itself
    // Slot-list reloads with the request's flags: fill the result.
    int (*ir_reload)(uint32_t flags, EvListApplyResult* result);
    int (*nam_reload)(uint32_t flags, EvListApplyResult* result);
    int (*daz_reload)(uint32_t flags, EvListApplyResult* result);
    int (*efx_list_reload)(void);  // 1 when the registry was rebuilt, 0 otherwise
    int (*efx_list_change)(int32_t* index);  // code; index preset to -1
    int (*efx_list_sync)(uint32_t* updated, int32_t* index);  // code; updated preset 0, index -1
    int (*efx_usage_build)(uint32_t* size);  // 0 built, -1 failed; size preset 0
    // The registry's entry count and the current patch's missing-unit mask,
    // which 270 and 276 report (0 and 0 when null).
    void (*registry_state)(uint32_t* count, uint32_t* missing);
    void (*capture_enter)(void);
    void (*capture_exit)(void);
    void (*capture_clear)(void);
    void (*capture_play_signal)(void);
    void (*capture_replay)(uint32_t flag);
    void (*capture_on_level)(uint32_t level);
    void (*capture_start_record)(void);
    void (*capture_save_recording)(void);
    // A notification on channel 2. Payloads are u32 words: 208 and 267 none;
    // 217..220 the event's flag word; 262, 264, 266 an EvListApplyResult;
    // 270 {0 rebuilt or 1, -1, count, missing}; 272 {status 0 and size, or
    // 1 and 0}; 276 {code, index, count, missing}; 277 {code, updated, index}.
    void (*notify)(uint16_t cmd, const void* payload, uint32_t size);
};

// Copies the table; null clears every entry. Set before "Main" starts.
void EventHooks_Set(const EventLoopHooks* hooks);
// The table as set (every entry null before the first set).
const EventLoopHooks* EventHooks_Get(void);
// Through the notify entry, when there is one.
void EventHooks_Notify(uint16_t cmd, const void* payload, uint32_t size);
void EventHooks_NotifyWord(uint16_t cmd, uint32_t word);
