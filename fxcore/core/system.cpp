// Start-up, run flag, versions and the power-off road.
#include "fxcore/core/system.h"

#include "common/kos.h"
#include "common/version_file.h"
#include "fxcore/core/event_loop.h"
#include "fxcore/core/event_queue.h"
#include "fxcore/core/json.h"
#include "fxcore/link/api_net.h"
#include "fxcore/net/api_wifi.h"
#include "fxcore/models/daz_pool.h"
#include "fxcore/models/daz_service.h"
#include "fxcore/models/ir_service.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/nam_service.h"
#include "fxcore/models/rhy_lp.h"
#include "fxcore/models/rhythm.h"
#include "fxcore/nam/daz_amp_engine.h"
#include "fxcore/nam/daz_head_engine.h"
#include "fxcore/nam/nam_engine.h"
#include "fxcore/core/mirror.h"
#include "common/fwu_metadata.h"
#include "fxcore/core/port.h"
#include "fxcore/core/remote_proc.h"
#include "fxcore/core/audio_process.h"
#include "fxcore/core/capture.h"
#include "fxcore/core/engine.h"
#include "fxcore/core/engine_gains.h"
#include "fxcore/core/handoff.h"
#include "fxcore/core/output.h"
#include "fxcore/core/qfunc.h"
#include "fxcore/core/routing.h"
#include "fxcore/core/smooth.h"
#include "fxcore/chain/data_store.h"
#include "fxcore/chain/dloader.h"
#include "fxcore/chain/efx_list_change.h"
#include "fxcore/chain/efx_list_reload.h"
#include "fxcore/chain/efx_list_sync.h"
#include "fxcore/chain/efx_reset.h"
#include "fxcore/chain/efx_usage.h"
#include "fxcore/chain/empty_patch.h"
#include "fxcore/chain/fx_category.h"
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/global.h"
#include "fxcore/chain/make_effect_list.h"
#include "fxcore/chain/on_off_assign.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/patch_store.h"
#include "fxcore/chain/preset_patch.h"
#include "fxcore/chain/save_swap.h"
#include "fxcore/chain/scene_slot.h"
#include "fxcore/chain/scene_state.h"
#include "fxcore/chain/standin.h"
#include "fxcore/chain/tuner_service.h"
#include "fxcore/chain/unique_data.h"
#include "fxcore/link/api_ipc.h"
#include "fxcore/link/api_board.h"
#include "fxcore/link/api_capture.h"
#include "fxcore/link/api_patch.h"
#include "fxcore/link/api_settings.h"
#include "fxcore/link/api_cloud.h"
#include "fxcore/link/file_transfer.h"
#include "fxcore/link/midi_ble.h"
#include "fxcore/link/api_factory_reset.h"
#include "fxcore/link/apply_global_settings.h"
#include "fxcore/link/midi_device_id.h"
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

// Written from the signal handler and polled by the wait loops of the start-up. In this code
// nothing sets it back to 1, so a stop request is final.
static std::atomic<int> s_RunFlag{1};
static std::atomic<int> s_OpeningFinished{0};

static pthread_t s_AudioThread;
// 1 while s_AudioThread holds a thread that has not been joined. It is set after a successful
// create and cleared after a successful join, so a timed-out join leaves it at 1 and a later join
// can try again.
static std::atomic<int> s_AudioStarted{0};

// Platform device names as they appear in sysfs. The first eight characters are the hex address,
// which System_RtPriorityForThread cuts out and looks for in thread names.
static const char* const kAudioControllers[5] = {
    "40290004.audio-controller", "402a0004.audio-controller", "402a0024.audio-controller",
    "402b0004.audio-controller", "402b0024.audio-controller",
};

// Does no clean-up itself: it prints a message and clears the run flag, and the loops that poll
// System_IsRunning leave on their next pass.
void System_OnSigint(int signal)
{
    if (signal != SIGINT)
        return;
    // Only async-signal-safe calls here.
    static const char kMsg[] = "\n[Main] SIGINT (Ctrl+C) を受信しました。終了処理を開始します...";
    // The size less one leaves out the terminating NUL. Nothing useful can be done here about a
    // short or failed write, so the result is dropped.
    ssize_t r = write(STDOUT_FILENO, kMsg, sizeof kMsg - 1);
    (void)r;
    s_RunFlag.store(0);
}

int System_IsRunning(void)
{
    return s_RunFlag.load();
}

void System_SetOpeningFinished(void)
{
    s_OpeningFinished.store(1);
}

int System_IsOpeningFinished(void)
{
    return s_OpeningFinished.load();
}

[[noreturn]] void System_Exit(int status)
{
    // quick_exit does not flush stdio buffers, so text still waiting in them would be lost without
    // these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // quick_exit runs no destructors either, only what was registered for it
    // (the simulated codec closes its recordings and prints its totals).
    std::quick_exit(status);
}

// --- versions ---------------------------------------------------------------

void System_ReadEnv(const char* name, char* out)
{
    VersionFile_ReadEnv(name, out);
}

void System_ReadVersionFile(const char* path, const char* key, char* out)
{
    VersionFile_ReadKey(path, key, out);
}

void System_ResetVersionCache(void)
{
    VersionFile_ResetCache();
}

const char* System_GetVersion(int kind)
{
    return VersionFile_Get(kind);
}

void System_PrintBanner(void)
{
    // The two suffixes come from separate sources: this one from the firmware metadata, the SYSTEM
    // one from the kernel command line. Either can be unknown while the other prints a real bank.
    char bank_suffix[32];
    uint8_t md[kFwuMetadataSize];
    if (FWU_METADATA_Read(md) == 0)
        std::snprintf(bank_suffix, sizeof bank_suffix, "  (bank %c)",
                      FWU_METADATA_ActiveIndexGet(md) == 1 ? 'B' : 'A');
    else
        std::snprintf(bank_suffix, sizeof bank_suffix, "  (bank %s)", "*.**");

    char cmdline[512] = "";
    BoardPath cl("/proc/cmdline");
    if (std::FILE* f = std::fopen(cl.c_str(), "r")) {
        // One byte is kept back for the terminator, so at most 511 are read. If the file can't be
        // opened, cmdline stays empty and the bank stays unknown.
        std::size_t n = std::fread(cmdline, 1, sizeof cmdline - 1, f);
        cmdline[n] = '\0';
        std::fclose(f);
    }
    char bank = 0;
    if (std::strstr(cmdline, "rootfs_a"))
        bank = 'A';
    else if (std::strstr(cmdline, "rootfs_b"))
        bank = 'B';
    // With an unknown bank both names default to the A side, but they are not used then, because
    // the test on bank below fails first.
    const char* boot_vol = bank == 'B' ? "boot_b" : "boot_a";
    const char* root_vol = bank == 'B' ? "rootfs_b" : "rootfs_a";
    char sys_suffix[64];
    // The names are printed only when both UBI volumes are really found. A bank read from the
    // command line alone is not enough.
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
    // DMA channel names are tried first, then controller addresses, then ksoftirqd. The first hit
    // decides, so a name that fits several rules gets the higher priority.
    for (int i = 0; i < 5; ++i) {
        const char* dma = dma_names[i];
        std::size_t len = std::strlen(dma);
        // An empty name means the channel could not be resolved. strstr finds an empty string in
        // every text, so without this skip each thread would get 95.
        if (len == 0)
            continue;
        // The character after the match must not be a digit, or channel 1 would also match channel
        // 10. With "dma0chan1", the thread "irq/40-dma0chan1" gets 95, while in
        // "irq/49-dma0chan10" the next character is '0' and the search moves on.
        for (const char* p = std::strstr(comm, dma); p; p = std::strstr(p + 1, dma)) {
            if (!std::isdigit(static_cast<unsigned char>(p[len])))
                return 95;
        }
    }
    for (const char* ctrl : kAudioControllers) {
        char addr[9];
        // Copies only the address, for example "40290004", since a thread name is too short to
        // hold the whole device name.
        std::memcpy(addr, ctrl, 8);
        addr[8] = '\0';
        if (std::strstr(comm, addr))
            return 95;
    }
    // 75 sits below the audio thread's 80, and the 95 above sits over it: DMA and controller
    // threads can preempt audio processing, while soft interrupt work can not.
    if (std::strstr(comm, "ksoftirqd"))
        return 75;
    return 0;
}

// Picks the process and thread ids out of a /proc listing, which also holds "." and "..", and
// names such as "cpuinfo". An empty string counts as not numeric.
static bool s_IsNumeric(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return false;
    return true;
}

// Resolves each controller's DMA channel name from sysfs, then walks the threads of all processes
// once and raises those that match. Threads created after this pass are not touched, so a later
// kernel thread keeps its own priority.
void System_SetRtPriorities(void)
{
    char dma[5][32] = {};
    for (int i = 0; i < 5; ++i) {
        char link[256];
        std::snprintf(link, sizeof link, "/sys/bus/platform/devices/%s/dma:tx", kAudioControllers[i]);
        BoardPath tx(link);
        char target[512];
        ssize_t n = readlink(tx.c_str(), target, sizeof target - 1);
        // Without a transmit channel the receive link is tried. If both are missing, dma[i] stays
        // empty and the matching skips it.
        if (n < 0) {
            std::snprintf(link, sizeof link, "/sys/bus/platform/devices/%s/dma:rx", kAudioControllers[i]);
            BoardPath rx(link);
            n = readlink(rx.c_str(), target, sizeof target - 1);
        }
        if (n < 0)
            continue;
        // readlink does not terminate its result, and the size less one passed above leaves room
        // for this byte.
        target[n] = '\0';
        // Keeps the last path component: a target ending in "/dma/dma0chan3" gives "dma0chan3". A
        // target without a slash is used whole.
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
        std::snprintf(task_dir, sizeof task_dir, "%s/%s/task", proc.c_str(), pe->d_name);
        DIR* td = opendir(task_dir);
        // A process can end between the listing and this call, so a failure here is normal and
        // just moves on to the next one. The same goes for the comm file below.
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
            // The kernel ends the comm text with a newline, which is cut off before the name is
            // compared.
            comm[std::strcspn(comm, "\n")] = '\0';
            int prio = System_RtPriorityForThread(comm, dma);
            if (prio > 0)
                BoardSched_SetOtherThreadFifo(static_cast<pid_t>(std::atoi(te->d_name)), prio);
        }
        closedir(td);
    }
    closedir(pd);
}

// Creates the audio thread with FIFO priority 80 and returns 0, or -1 when no thread was created.
// Failures to set a single attribute are only printed, and the create is still tried. The caller
// must have joined any earlier thread, because the handle is overwritten.
int AudioThread_Start(void)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        std::perror("pthread_attr_init");
        return -1;
    }
    // Explicit scheduling is needed, or the new thread would inherit its creator's policy and the
    // two settings below would be ignored. The pthread calls return their error instead of setting
    // errno, so it is stored there for perror.
    if ((errno = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED)) != 0)
        std::perror("pthread_attr_setinheritsched");
    if ((errno = pthread_attr_setschedpolicy(&attr, SCHED_FIFO)) != 0)
        std::perror("pthread_attr_setschedpolicy");
    struct sched_param sp = {};
    sp.sched_priority = 80;
    if ((errno = pthread_attr_setschedparam(&attr, &sp)) != 0)
        std::perror("pthread_attr_setschedparam");
    int rc = pthread_create(&s_AudioThread, &attr, AudioProcess_Thread, nullptr);
    // When the system refuses the real-time policy, RtSched_FifoRefused gets the attributes, and
    // if it returns 0 the create is tried once more with them.
    if (rc == EPERM && RtSched_FifoRefused(&attr) == 0)
        rc = pthread_create(&s_AudioThread, &attr, AudioProcess_Thread, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        std::perror("pthread_create");
        std::printf("[Error] スレッド作成に失敗しました。root権限で実行していますか？\n");
        return -1;
    }
    s_AudioStarted.store(1);
    std::printf("[Main] オーディオ処理スレッドをリアルタイム優先度(FIFO:80)で起動しました。\n");
    return 0;
}

// --- cloud callback ----------------------------------------------------------------

void System_OnOtaAvailable(int kind, const char* id, const char* json)
{
    // An update offer: a JSON text with a non-empty "version" string leads to a notification.
    // Without one, the offer is dropped silently.
    if (kind == 1) {
        cJSON* root = Json_Parse(json);
        if (!root)
            return;
        const cJSON* ver = cJSON_GetObjectItemCaseSensitive(root, "version");
        if (cJSON_IsString(ver) && ver->valuestring && ver->valuestring[0]) {
            // Notes and size are optional. A missing or wrongly typed field leaves the empty text
            // or 0, and the offer is still passed on.
            const char* notes = "";
            const cJSON* rn = cJSON_GetObjectItemCaseSensitive(root, "release_notes");
            if (cJSON_IsObject(rn)) {
                const cJSON* en = cJSON_GetObjectItemCaseSensitive(rn, "en");
                if (cJSON_IsString(en) && en->valuestring)
                    notes = en->valuestring;
            }
            uint64_t size = 0;
            const cJSON* sz = cJSON_GetObjectItemCaseSensitive(root, "size");
            // The sign is checked first because converting a negative double to an unsigned
            // integer is undefined.
            if (cJSON_IsNumber(sz) && sz->valuedouble > 0)
                size = static_cast<uint64_t>(sz->valuedouble);
            std::printf("[System] OTA available: %s -> Requesting confirmation dialog\n", ver->valuestring);
            API_Ipc_NotifyOtaInfo(ver->valuestring, notes, size);
        }
        // The version and notes strings point into this tree, so it may be freed only after the
        // notification call.
        Json_Delete(root);
    } else if (kind == 0) {
        // A command: each way through this branch ends in exactly one API_LuCloud_Wake with the
        // command's id, "ok" or "error". Keep that when adding an action or an early return.
        std::printf("\n[System] Received COMMAND (ID: %s): %s\n", id ? id : "", json ? json : "");
        cJSON* root = Json_Parse(json);
        if (!root) {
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
    // Splits the time into seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
    // rest. A SIGINT therefore does not shorten the wait, and callers see the cleared run flag
    // afterwards.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Events 4..6: a library reload's result as the dispatch sends it.
template <int (*Reload)(uint32_t, ListApplyResult*)>
static int s_ListReload(uint32_t flags, EvListApplyResult* out)
{
    // Each reload function is a template argument, so every instance is a plain function that fits
    // a hook pointer. The result starts with slot -1, and out is filled even when the reload
    // returns an error code.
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

// What "Main" runs for the events it receives.
static void s_RegisterEventHooks(void)
{
    // Value initialisation leaves any hook not assigned below null.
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
    hooks.capture_exit = Capture_Exit;
    hooks.capture_clear = Capture_Clear;
    hooks.capture_play_signal = Capture_OnLoadSignal;  // load only; recording plays it
    hooks.capture_replay = Capture_Replay;
    hooks.capture_on_level = Capture_OnLevel;
    hooks.capture_start_record = Capture_StartRecord;
    hooks.capture_save_recording = Capture_SaveRecording;
    EventLoop_SetHooks(&hooks);
}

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

// Brings the system up in a fixed order: hardware ports, stored data, engines, audio thread,
// effect registry, presets, connections, and last the patch and the sound output. It returns -1
// only after the run flag was cleared, either in the unique-data stop or while waiting for the
// opening.
int System_Init(void)
{
    // Unbuffered output makes each message appear at once, even if the process dies during a later
    // step.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("[Main] アプリケーションの初期化を開始します...\n");

    Mirror_CheckAndRepair();

    uint32_t result = 0;
    if (System_GetUpdateResult(&result)) {
        if (result == 0)
            std::printf("[Update] Firmware update succeeded\n");
        else
            std::printf("[Update] Firmware update failed (0x%08X)\n", result);
        if (Mirror_Run() == 1) {
            // fw_setenv with a name and no value deletes that variable. This happens only when
            // Mirror_Run returned 1; otherwise update_result stays in place.
            const char* argv[] = {"fw_setenv", "update_result", nullptr};
            BoardTool_Run(argv);
        }
    }

    // Locks present and future pages in memory, so that page faults do not stall the audio thread.
    // Coming before the engines are built, it covers their memory too.
    mlockall(MCL_CURRENT | MCL_FUTURE);
    // Must come before the loops that poll the run flag. Until here a SIGINT would end the process
    // by its default action.
    std::signal(SIGINT, System_OnSigint);
    System_SetRtPriorities();

    Port_Init();
    Port_Set(0, 0);
    Port_Set(3, 1);
    // Port 3 gets 3.5 ms before port 4 is raised. System_Shutdown lowers the two in the opposite
    // order.
    usleep(3500);
    Port_Set(4, 1);

    RemoteProc_Check();
    API_Ipc_Register();
    FileTransfer_Init();

    if (UniqueData_Load() != 0) {
        std::printf("[Main][FATAL] %s. 起動処理を停止します。\n", "UniqueData initialization failed");
        // Without the unique data the start-up goes no further, but the process stays alive and
        // checks about every 300 ms until SIGINT arrives.
        while (System_IsRunning())
            s_SleepMs(300);
        return -1;
    }

    EventQueue_Init();
    s_RegisterEventHooks();
    Engine_Reset();
    DazPool_Init();
    DazAmpEngine_Build();
    DazHeadEngine_Build();
    NamEngine_Build();
    EfxReset_ResumeRestore();
    EfxReset_CheckDazList();
    // The engines above are built before the thread starts. A failed start is not fatal:
    // s_AudioStarted stays 0, and later joins then return at once.
    AudioThread_Start();
    Tuner_Start();
    DLoader_Init();
    API_GlobalReload();
    ApplyGlobalSettings();
    API_ApplyStdLvl();
    EngineGains_Init();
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
    API_BleSetEnable();
    API_Wifi_Restore();

    // Baseline and callback are handed over before API_LuCloud_Init, so both are in place when the
    // cloud client starts. Kind 2 is the version the banner prints as SYSTEM.
    API_LuCloud_SetRollbackBaseline(System_GetVersion(2));
    API_LuCloud_SetOtaCallback(System_OnOtaAvailable);
    if (API_LuCloud_Init(nullptr) != 0)
        std::printf("[System] Failed to init LuCloudApi\n");

    RhyLp_SeqStart();
    Rhythm_Init();
    Looper_Init();
    API_CaptureInit();

    uint32_t last = Global_GetLastPatch();
    // Valid patch numbers are 0 to 199. A stored 200 or more falls back to patch 0, so the number
    // used below is in range.
    if (last > 199) {
        std::printf("[System] lastPatch out of range (%u). fallback to 0\n", last);
        last = 0;
    }
    g_CurPatchNo = last;
    API_PatchChange(last);

    API_Ipc_NotifyStartupDone();
    // Holds the start-up until System_SetOpeningFinished is called, checking every 100 ms. A
    // SIGINT in this time ends it with -1, before port 1 is raised and the output faded in.
    while (!System_IsOpeningFinished()) {
        if (!System_IsRunning())
            return -1;
        s_SleepMs(100);
    }
    std::printf("[System] Recieve Finished Opening!\n");
    API_EditedQueryStart();

    Port_Set(1, 1);
    s_SleepMs(150);
    Output_FadeIn();

    // boot_attempt is set to 0 only at the very end, so a start-up that stopped earlier leaves the
    // counter as it was. A failure here is printed but does not fail the start-up.
    const char* argv[] = {"fw_setenv", "boot_attempt", "0", nullptr};
    if (BoardTool_Run(argv) != 0)
        std::printf("[System] failed to clear boot_attempt\n");
    return 0;
}

// --- power-off -------------------------------------------------------------------------

// Joins the audio thread that AudioProcess_Stop ended, at most 2 s. 1 when joined.
static int s_JoinAudioThread(void)
{
    // No thread to wait for counts as joined, which lets System_AudioRestart go on after a clean
    // close.
    if (!s_AudioStarted.load())
        return 1;
    std::printf("[System] Audioスレッドの終了を待機中...\n");
    // pthread_timedjoin_np takes an absolute CLOCK_REALTIME time, not a duration, so the 2 s are
    // added to the current time.
    struct timespec deadline;
    if (clock_gettime(CLOCK_REALTIME, &deadline) != 0) {
        std::perror("clock_gettime");
        return 0;
    }
    deadline.tv_sec += 2;
    if (pthread_timedjoin_np(s_AudioThread, nullptr, &deadline) != 0) {
        std::printf("[System] Audioスレッドの終了待ちがタイムアウトしました。続行します\n");
        return 0;
    }
    s_AudioStarted.store(0);
    return 1;
}

// Stores the user's data first, so that a hang in a later step can't lose it. The audio thread
// must be told to stop before the join, and a join that times out does not hold up the rest.
void System_Shutdown(void)
{
    AutoSave();
    API_GlobalStoreSync();
    AudioProcess_Stop();
    API_BleStop();
    Port_Set(4, 0);
    Port_Set(3, 0);
    s_JoinAudioThread();
    API_Ipc_Stop();
}

// Does nothing when no audio thread is held, so a second call after a clean close is harmless. The
// fade-out comes before g_AudioRun is cleared, while the thread can still process audio.
void System_CloseAudio(void)
{
    if (!s_AudioStarted.load())
        return;
    Output_FadeOut();
    g_AudioRun.store(0);
    s_JoinAudioThread();
}

// Expects the old thread to have been told to stop, as System_CloseAudio does, because it only
// waits for it. If that thread has not ended within 2 s it returns -1, which keeps two audio
// threads from running at once.
int System_AudioRestart(void)
{
    if (!s_JoinAudioThread())
        return -1;
    // Set before the create, so that the new thread does not find the run flag still cleared by
    // the close.
    g_AudioRun.store(1);
    if (AudioThread_Start() != 0)
        return -1;
    Port_Set(1, 1);
    Output_FadeIn();
    return 0;
}

[[noreturn]] void System_PowerOffRoad(void)
{
    // "Main" printed the event's name before it came here.
    s_SleepMs(100);
    // Data is saved and audio stopped before the panel wait, the remote processor stop and the
    // poweroff command, since the system may go down at any time after that command.
    System_Shutdown();
    API_Ipc_WaitPanelShutdown(500);
    RemoteProc_Stop();
    const char* argv[] = {"poweroff", nullptr};
    int ret = BoardTool_Run(argv);
    if (ret != 0)
        std::printf("[System] poweroff failed ( ret:%d )\n", ret);
    // The audio thread may still run after a join time-out: leave without
    // running static destructors.
    System_Exit(0);
}
