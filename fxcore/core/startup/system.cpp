// Start-up, run flag, versions and the power-off road.
#include "fxcore/core/startup/system.h"
#include "fxcore/core/audio/thread/audio_thread.h"
#include "fxcore/link/api/system/link_notify.h"
#include "fxcore/models/tuner.h"
#include "fxcore/core/audio/tuner/tuner_mode.h"

#include "common/kos.h"
#include "common/version_file.h"
#include "fxcore/core/base/event_loop.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/core/base/json.h"
#include "fxcore/link/api/net/api_net.h"
#include "fxcore/net/wifi/api_wifi.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/library/daz_service.h"
#include "fxcore/models/library/ir_service.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/library/nam_service.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "fxcore/core/boot/mirror.h"
#include "fxcore/core/boot/system_update.h"
#include "common/fwu_metadata.h"
#include "fxcore/core/base/port.h"
#include "fxcore/core/base/remote_proc.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/models/capture/capture.h"
#include "fxcore/core/audio/engine/engine.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/module/dloader.h"
#include "fxcore/chain/module/fx_host_table.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/chain/registry/efx_list_reload.h"
#include "fxcore/chain/registry/efx_list_sync.h"
#include "fxcore/chain/registry/efx_reset.h"
#include "fxcore/chain/registry/efx_usage.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/builtin/fx_bypass.h"
#include "fxcore/chain/settings/global.h"
#include "fxcore/chain/registry/make_effect_list.h"
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/footswitch/special_fsw.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/auto_save.h"
#include "fxcore/chain/patch/preset_patch.h"
#include "fxcore/chain/patch/save_swap.h"
#include "fxcore/chain/scene/scene_slot.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/tuner_service.h"
#include "fxcore/chain/settings/unique_data.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/dispatch/api_ipc_dispatch.h"
#include "fxcore/link/api/settings/api_board.h"
#include "fxcore/link/api/capture/api_capture.h"
#include "fxcore/link/api/patch/api_patch.h"
#include "fxcore/link/api/settings/api_settings.h"
#include "fxcore/link/api/net/api_cloud.h"
#include "fxcore/link/file/file_transfer.h"
#include "fxcore/link/midi/midi_ble.h"
#include "fxcore/link/api/settings/api_factory_reset.h"
#include "fxcore/link/api/settings/apply_global_settings.h"
#include "fxcore/link/midi/midi_device_id.h"
#include "fxcore/link/midi/sysex_cmd.h"
#include "platform/board/board_path.h"
#include "platform/board/board_sched.h"
#include "platform/board/board_tool.h"
#include "platform/rt/rt_sched.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

// Takes the instrument from process start to a playing patch, and from the power-off event to the
// poweroff command. System_Init runs its steps in a fixed order, registers the callbacks that the
// event loop later calls, and returns 0 once the opening has finished or -1 if it is stopped
// before that. The power-off hook leads through System_Shutdown and never returns. Helpers print
// the versions, raise the priority of audio-related threads and answer cloud messages.
static const char* const kAudioControllers[5] = {
    "40290004.audio-controller", "402a0004.audio-controller", "402a0024.audio-controller",
    "402b0004.audio-controller", "402b0024.audio-controller",
};

void System_PrintBanner(void)
{
    char bank_suffix[32];
    uint8_t md[kFwuMetadataSize];
    // Index 1 is bank B and every other index prints as A; when the metadata can't be read, a
    // placeholder is printed instead of a letter.
    if (FWU_METADATA_Read(md) == 0)
        std::snprintf(bank_suffix, sizeof bank_suffix, "  (bank %c)",
                      FWU_METADATA_ActiveIndexGet(md) == 1 ? 'B' : 'A');
    else
        std::snprintf(bank_suffix, sizeof bank_suffix, "  (bank %s)", "*.**");

    char cmdline[512] = "";
    BoardPath cl("/proc/cmdline");
    if (std::FILE* f = std::fopen(cl.c_str(), "r")) {
        // Reads at most 511 bytes, leaving room for the terminator. If the file can't be opened,
        // cmdline stays empty and no bank is found below.
        std::size_t n = std::fread(cmdline, 1, sizeof cmdline - 1, f);
        cmdline[n] = '\0';
        std::fclose(f);
    }
    char bank = 0;
    if (std::strstr(cmdline, "rootfs_a"))
        bank = 'A';
    else if (std::strstr(cmdline, "rootfs_b"))
        bank = 'B';
    // With no bank found these default to the A names, but they are not printed then, because the
    // next test requires a bank.
    const char* boot_vol = bank == 'B' ? "boot_b" : "boot_a";
    const char* root_vol = bank == 'B' ? "rootfs_b" : "rootfs_a";
    char sys_suffix[64];
    // The volume names are printed only if both of them really exist.
    if (bank && Mirror_FindUbiVolume(boot_vol, nullptr) && Mirror_FindUbiVolume(root_vol, nullptr))
        std::snprintf(sys_suffix, sizeof sys_suffix, "  (%s, %s)", boot_vol, root_vol);
    else
        std::snprintf(sys_suffix, sizeof sys_suffix, "  (bank %s)", "*.**");

    std::printf("\n========================================\n");
    std::printf(" SYSTEM   = %s%s\n", VersionFile_Get(2), sys_suffix);
    std::printf(" BOOT1    = %s\n", VersionFile_Get(0));
    std::printf(" BOOT2    = %s%s\n", VersionFile_Get(1), bank_suffix);
    std::printf(" CONTENTS = %s\n", VersionFile_Get(3));
    std::printf("========================================\n");
    std::fflush(stdout);
}

// --- real-time set-up ----------------------------------------------------------

int System_RtPriorityForThread(const char* comm, const char dma_names[5][32])
{
    // Picks a priority from the thread's name: 95 if it contains an audio DMA channel or
    // controller address, 75 for ksoftirqd, and 0 for threads to be left alone. The first match
    // wins.
    for (int i = 0; i < 5; ++i) {
        const char* dma = dma_names[i];
        std::size_t len = std::strlen(dma);
        // An empty name is a channel that was not resolved. strstr finds an empty string in any
        // text, so without this check every thread would get 95.
        if (len == 0)
            continue;
        for (const char* p = std::strstr(comm, dma); p; p = std::strstr(p + 1, dma)) {
            // A digit after the match means a longer channel number: "dma0chan1" must not match
            // "dma0chan10". The search goes on one character later, as a true match may still
            // follow.
            if (!std::isdigit(static_cast<unsigned char>(p[len])))
                return 95;
        }
    }
    for (const char* ctrl : kAudioControllers) {
        char addr[9];
        // Looks only for the first eight characters, such as "40290004", because the full device
        // name of 25 characters may not fit in a thread name.
        std::memcpy(addr, ctrl, 8);
        addr[8] = '\0';
        if (std::strstr(comm, addr))
            return 95;
    }
    if (std::strstr(comm, "ksoftirqd"))
        return 75;
    return 0;
}

// Picks the process and thread entries out of a /proc directory; "self", "." and the empty string
// all fail.
static bool s_IsNumeric(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

// Works in two passes: it first resolves the DMA channel name of each controller, then walks every
// thread of every process and sets the priority by name. Threads that don't exist yet during the
// walk are not covered.
void System_SetRtPriorities(void)
{
    char dma[5][32] = {};
    for (int i = 0; i < 5; ++i) {
        char link[256];
        std::snprintf(link, sizeof link, "/sys/bus/platform/devices/%s/dma:tx", kAudioControllers[i]);
        BoardPath tx(link);
        char target[512];
        ssize_t n = readlink(tx.c_str(), target, sizeof target - 1);
        if (n < 0) {
            // The receive channel is tried only when the controller has no transmit link. With
            // neither, the name stays empty and the matching skips it.
            std::snprintf(link, sizeof link, "/sys/bus/platform/devices/%s/dma:rx", kAudioControllers[i]);
            BoardPath rx(link);
            n = readlink(rx.c_str(), target, sizeof target - 1);
        }
        if (n < 0)
            continue;
        // readlink does not terminate its result; the size passed above left one byte for this.
        target[n] = '\0';
        // Keeps the last path component, so a target ending in "/dma0chan3" yields "dma0chan3".
        const char* last = std::strrchr(target, '/');
        last = last ? last + 1 : target;
        std::snprintf(dma[i], sizeof dma[i], "%s", last);
    }

    BoardPath proc("/proc");
    DIR* pd = opendir(proc.c_str());
    if (!pd) {
        std::perror("opendir /proc");
        return;
    }
    while (struct dirent* pe = readdir(pd)) {
        if (!s_IsNumeric(pe->d_name))
            continue;
        char task_dir[1100];
        // The task directory lists each thread of the process, not just its main thread.
        std::snprintf(task_dir, sizeof task_dir, "%s/%s/task", proc.c_str(), pe->d_name);
        DIR* td = opendir(task_dir);
        // A process or thread may end during the walk, so a failed open just moves on to the next
        // entry.
        if (!td)
            continue;
        while (struct dirent* te = readdir(td)) {
            if (!s_IsNumeric(te->d_name))
                continue;
            char comm_path[1400];
            std::snprintf(comm_path, sizeof comm_path, "%s/%s/comm", task_dir, te->d_name);
            std::FILE* f = std::fopen(comm_path, "r");
            if (!f)
                continue;
            char comm[64] = "";
            if (!std::fgets(comm, sizeof comm, f))
                comm[0] = '\0';
            std::fclose(f);
            // The kernel ends the name with a newline, which is cut off before matching.
            comm[std::strcspn(comm, "\n")] = '\0';
            int prio = System_RtPriorityForThread(comm, dma);
            if (prio > 0)
                BoardSched_SetOtherThreadFifo(static_cast<pid_t>(std::atoi(te->d_name)), prio);
        }
        closedir(td);
    }
    closedir(pd);
}

// --- cloud callback ----------------------------------------------------------------

void System_OnOtaAvailable(int kind, const char* id, const char* json)
{
    // Kind 1 carries an update offer, kind 0 a command; other kinds are ignored. An offer without
    // a non-empty version string is dropped silently.
    if (kind == 1) {
        cJSON* root = Json_Parse(json);
        if (!root)
            return;
        const cJSON* ver = cJSON_GetObjectItemCaseSensitive(root, "version");
        if (cJSON_IsString(ver) && ver->valuestring && ver->valuestring[0]) {
            const char* notes = "";
            const cJSON* rn = cJSON_GetObjectItemCaseSensitive(root, "release_notes");
            if (cJSON_IsObject(rn)) {
                const cJSON* en = cJSON_GetObjectItemCaseSensitive(rn, "en");
                if (cJSON_IsString(en) && en->valuestring)
                    notes = en->valuestring;
            }
            // A missing, non-numeric or negative size is reported as 0.
            uint64_t size = 0;
            const cJSON* sz = cJSON_GetObjectItemCaseSensitive(root, "size");
            if (cJSON_IsNumber(sz) && sz->valuedouble > 0)
                size = static_cast<uint64_t>(sz->valuedouble);
            std::printf("[System] OTA available: %s -> Requesting confirmation dialog\n", ver->valuestring);
            // The version and notes point into the JSON tree, so the tree may be deleted only
            // after this call.
            API_Ipc_NotifyOtaInfo(ver->valuestring, notes, size);
        }
        Json_Delete(root);
    } else if (kind == 0) {
        // The id and the text may be null, and printf must not get a null string.
        std::printf("\n[System] Received COMMAND (ID: %s): %s\n", id ? id : "", json ? json : "");
        cJSON* root = Json_Parse(json);
        if (!root) {
            // Each path through the command branch wakes the cloud side exactly once with "ok" or
            // "error"; a new path must do so too.
            API_LuCloud_Wake(id, "error");
            return;
        }
        const cJSON* action = cJSON_GetObjectItemCaseSensitive(root, "action");
        if (cJSON_IsString(action) && action->valuestring) {
            const char* a = action->valuestring;
            if (std::strcmp(a, "apply_patch") == 0 || std::strcmp(a, "update_config") == 0) {
                API_LuCloud_Wake(id, "ok");
            } else {
                std::printf("[System] Unknown action: %s\n", a);
                API_LuCloud_Wake(id, "error");
            }
        } else {
            API_LuCloud_Wake(id, "error");
        }
        Json_Delete(root);
    }
}

// --- start-up ------------------------------------------------------------------------

static void s_SleepMs(unsigned ms)
{
    // Splits ms into seconds and nanoseconds, then repeats with the remaining time when a signal
    // interrupts the sleep.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Events 4..6: a library reload's result as the dispatch sends it.
template <int (*Reload)(uint32_t, ListApplyResult*)>
static int s_ListReload(uint32_t flags, EvListApplyResult* out)
{
    // The result starts with slot -1 and zeros in case Reload returns without filling it. Being a
    // template, this yields a separate plain function for each library, which fits a hook that
    // takes no context.
    ListApplyResult r = {0, -1, 0, 0};
    const int rc = Reload(flags, &r);
    *out = {r.code, r.slot, static_cast<int32_t>(r.registered), static_cast<int32_t>(r.missing)};
    return rc;
}

static void s_RegistryState(uint32_t* count, uint32_t* missing)
{
    *count = MakeEffectList_Count();
    *missing = PatchData_GetMissingUnit();
}

static void s_SendNtf(uint16_t cmd, const void* payload, uint32_t size)
{
    API_Ipc_SendNtf(cmd, payload, size);
}

// Capture mode hands output 2 back to the chain's send mask.
static void s_CaptureExit(void)
{
    Capture_Exit(FxBypass_SendOn());
}

// What "Main" runs for the events it receives.
static void s_RegisterEventHooks(void)
{
    // Zeroed first, so a hook that is not assigned below is null.
    EventLoopHooks hooks = {};
    hooks.power_off = System_PowerOffRoad;
    hooks.factory_reset = API_FactoryReset;
    hooks.ir_reload = s_ListReload<IrService_Reload>;
    hooks.nam_reload = s_ListReload<NamService_Reload>;
    hooks.daz_reload = s_ListReload<DazService_Reload>;
    hooks.efx_list_reload = EfxListReload;
    hooks.efx_list_change = EfxListChange;
    hooks.efx_list_sync = EfxListSync;
    hooks.efx_usage_build = EfxUsage_Build;
    hooks.registry_state = s_RegistryState;
    hooks.notify = s_SendNtf;
    hooks.capture_enter = Capture_Enter;
    hooks.capture_exit = s_CaptureExit;
    hooks.capture_clear = Capture_Clear;
    hooks.capture_play_signal = Capture_OnLoadSignal;  // load only; recording plays it
    hooks.capture_replay = Capture_Replay;
    hooks.capture_on_level = Capture_OnLevel;
    hooks.capture_start_record = Capture_StartRecord;
    hooks.capture_save_recording = Capture_SaveRecording;
    EventHooks_Set(&hooks);
}

// Called by System_Init after the stored patches are restored and before the first patch change.
void System_InitChainState(void)
{
    Engine_ClearDirectWrites();
    Smooth_Enable();
    FxEditLock_Init();
    SceneState_Enable();
    SceneSlot_Enable();
    OnOffAssign_Enable();
    Routing_Init();
}

int System_Init(void)
{
    // Unbuffered, so the last messages still appear if the process dies during start-up.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("[Main] アプリケーションの初期化を開始します...\n");
    // Whatever a floor below announces from here on reaches the link.
    LinkNotify_Register();
    // Tuner mode drives the tuner's analysis.
    TunerMode_SetTool(Tuner_GetModeTool());

    Mirror_CheckAndRepair();

    uint32_t result = 0;
    if (System_GetUpdateResult(&result)) {
        if (result == 0)
            std::printf("[Update] Firmware update succeeded\n");
        else
            std::printf("[Update] Firmware update failed (0x%08X)\n", result);
        // fw_setenv with a name and no value deletes the variable. Unless Mirror_Run returns 1,
        // update_result is left as it is.
        if (Mirror_Run() == 1) {
            const char* argv[] = {"fw_setenv", "update_result", nullptr};
            BoardTool_Run(argv);
        }
    }

    // Locks present and future pages in memory, so that the threads started below are not held up
    // by pages being brought back in.
    mlockall(MCL_CURRENT | MCL_FUTURE);
    std::signal(SIGINT, System_OnSigint);
    System_SetRtPriorities();

    Port_Init();
    // Port 4 goes on 3.5 ms after port 3; System_Shutdown switches them off in the opposite order.
    Port_Set(0, 0);
    Port_Set(3, 1);
    usleep(3500);
    Port_Set(4, 1);

    RemoteProc_Check();
    API_Ipc_Register();
    FileTransfer_Init();

    if (UniqueData_Load() != 0) {
        std::printf("[Main][FATAL] %s. 起動処理を停止します。\n", "UniqueData initialization failed");
        // Without the unique data the start-up goes no further, but the process stays alive,
        // checking every 300 ms until it is told to stop.
        while (System_IsRunning())
            s_SleepMs(300);
        return -1;
    }

    EventQueue_Init();
    s_RegisterEventHooks();
    // The engine, the host table and the three model engines are prepared first, so they are in
    // place when AudioThread_Start runs.
    Engine_Reset();
    FxHostTable_Fill();
    Engine_SetSpecialResets(SpecialFsw_Reset, SpecialFsw_TempoReset);
    DazPool_Init();
    DazAmpEngine_Build();
    DazHeadEngine_Build();
    NamEngine_Build();
    EfxReset_ResumeRestore();
    EfxReset_CheckDazList();
    AudioThread_Start();
    Tuner_Start();
    DLoader_Init();
    API_GlobalReload();
    ApplyGlobalSettings();
    API_ApplyStdLvl();
    EngineGains_Init();
    PatchData_SetTempo(120);
    QFunc_Init();
    MakeEffectList();
    FxCategory_Build();
    EmptyPatch_Init();
    DataStore_Init();
    SaveSwap_Resume();
    PresetPatch_Restore();
    System_InitChainState();
    API_BleLocalNameLoad();
    MidiDeviceIdInit();
    MidiBle_Init();
    SysEx_Init();
    API_BleSetEnable();
    API_Wifi_Restore();

    // The baseline and the callback are set before the cloud API is initialised, so no message can
    // arrive without a receiver. If that fails, start-up carries on without the cloud.
    API_LuCloud_SetRollbackBaseline(System_GetVersion(2));
    API_LuCloud_SetOtaCallback(System_OnOtaAvailable);
    if (API_LuCloud_Init(nullptr) != 0)
        std::printf("[System] Failed to init LuCloudApi\n");

    RhyLp_SeqStart();
    Rhythm_Init();
    Looper_Init();
    API_CaptureInit();

    uint32_t last = Global_GetLastPatch();
    // Patch numbers run from 0 to 199; a stored 200 or more falls back to patch 0.
    if (last > 199) {
        std::printf("[System] lastPatch out of range (%u). fallback to 0\n", last);
        last = 0;
    }
    g_CurPatchNo = last;
    API_PatchChange(last);

    API_Ipc_NotifyStartupDone();
    // Waits without a time limit for the opening to finish, checking every 100 ms; only a stop
    // request ends the wait early, with -1.
    while (!System_IsOpeningFinished()) {
        if (!System_IsRunning())
            return -1;
        s_SleepMs(100);
    }
    std::printf("[System] Recieve Finished Opening!\n");
    API_EditedQueryStart();

    // Port 1 is switched on 150 ms before the fade, so the output gain begins to rise only after
    // that pause.
    Port_Set(1, 1);
    s_SleepMs(150);
    Output_FadeIn();

    // Comes last, so a start that gave up earlier leaves boot_attempt untouched. A failure here is
    // only printed, and start-up still counts as successful.
    const char* argv[] = {"fw_setenv", "boot_attempt", "0", nullptr};
    if (BoardTool_Run(argv) != 0)
        std::printf("[System] failed to clear boot_attempt\n");
    return 0;
}

// --- power-off -------------------------------------------------------------------------

void System_Shutdown(void)
{
    // Patch and global settings are saved first, while the audio thread and the link are still up.
    AutoSave();
    API_GlobalStoreSync();
    // The audio is told to stop before the ports go off, and the thread is joined only after that.
    AudioProcess_Stop();
    API_BleStop();
    Port_Set(4, 0);
    Port_Set(3, 0);
    AudioThread_Join();
    API_Ipc_Stop();
}

[[noreturn]] void System_PowerOffRoad(void)
{
    // "Main" printed the event's name before it came here.
    s_SleepMs(100);
    System_Shutdown();
    API_Ipc_WaitPanelShutdown(500);
    RemoteProc_Stop();
    const char* argv[] = {"poweroff", nullptr};
    int ret = BoardTool_Run(argv);
    // A failed poweroff is only reported; the process exits with 0 in either case.
    if (ret != 0)
        std::printf("[System] poweroff failed ( ret:%d )\n", ret);
    // The audio thread may still run after a join time-out: leave without
    // running static destructors.
    System_Exit(0);
}
