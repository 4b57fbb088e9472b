// Capture mode: the events of "Main", the notifier and the file operations.
#include "fxcore/core/audio/io/rec_buffer_pool.h"
#include "fxcore/models/capture/capture.h"

#include "common/kos.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/output2.h"
#include "fxcore/core/base/path_filter.h"
#include "fxcore/core/base/shared_word.h"
#include "fxcore/core/base/wav.h"
#include "fxcore/models/capture/cap_sig.h"
#include "fxcore/models/capture/capture_state.h"
#include "fxcore/models/capture/capture_testing.h"
#include "fxcore/models/looper.h"
#include "fxcore/models/rhy_lp.h"
#include "platform/board/board_path.h"
#include "platform/board/fd_io.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Handles the control events of capture mode, reports to the app and moves samples between files
// and the pool. The pool's first 19200000 bytes hold the loaded signal and the next 19200000 the
// recording, 9600000 16-bit samples each. Handlers stop playback before they change either area,
// because the audio thread uses both without a lock. A notifier thread polls the shared state,
// sends levels and record progress, and turns a finished take into the count that a save needs.
// Entering and leaving mute the main output while the audio thread switches over.
constexpr std::size_t kAreaBytes = 19200000;
constexpr std::size_t kPiece = 1048576;
constexpr char kDir[] = "/usr/local/R382/capture/";
constexpr char kRecordPath[] = "/usr/local/R382/capture/CaptureRecord.wav";
constexpr char kRecordTemp[] = "/usr/local/R382/capture/CaptureRecord.wav.tmp";

CaptureState& s_Cap = g_CaptureState;

// Control side.
uint32_t s_ModeOn = 0;
uint32_t s_SignalLoaded = 0;
// Only the notifier sets this above zero, when it takes the done flag; zero means there is nothing
// to save.
std::atomic<uint32_t> s_RecordedCount{0};
uint8_t* s_SignalArea = nullptr;
std::mutex s_UrlLock;
char s_Url[256];
std::atomic<uint32_t> s_NotifyRunning{0};
pthread_t s_NotifyThread{};
bool s_NotifyJoinable = false;
std::atomic<uint32_t> s_Phase{0};
std::atomic<uint32_t> s_LastFilePct{0};
// The start value is no possible percentage, so the first poll of a take reports even 0.
std::atomic<uint32_t> s_LastRecPct{0xFFFFFFFFu};

std::atomic<void (*)(uint32_t, uint32_t)> s_OnProgress{nullptr};
std::atomic<void (*)(uint32_t, uint32_t)> s_OnResult{nullptr};
std::atomic<void (*)(uint32_t, uint32_t)> s_OnLevel{nullptr};

std::atomic<CaptureFreeSpaceFn> s_FreeSpace{nullptr};

void Progress(uint32_t phase, uint32_t percent)
{
    if (auto fn = s_OnProgress.load())
        fn(phase, percent);
}

void Result(uint32_t phase, uint32_t failed)
{
    if (auto fn = s_OnResult.load())
        fn(phase, failed);
}

void Level(uint32_t peak_bits)
{
    if (auto fn = s_OnLevel.load())
        fn(0, peak_bits);
}

void SleepMs(unsigned ms)
{
    usleep(ms * 1000u);
}

void OnFileProgress(uint32_t done, uint32_t total)
{
    if (total == 0)
        return;
    // One 1048576-byte piece of a 19200000-byte file gives 5. A percentage equal to the last one
    // is not sent again.
    const uint32_t pct = static_cast<uint32_t>(static_cast<uint64_t>(done) * 100u / total);
    if (pct != s_LastFilePct.load()) {
        s_LastFilePct.store(pct);
        Progress(s_Phase.load(), pct);
    }
}

// Polls every 50 ms and sends the peak on every fifth pass, about every 250 ms. The callbacks
// therefore run on this thread as well as on the one that handles the events.
void* NotifyThread(void*)
{
    uint32_t pass = 0;
    while (s_NotifyRunning.load()) {
        SleepMs(50);
        if (!s_NotifyRunning.load())
            break;
        if (++pass % 5 == 0) {
            const float peak = s_Cap.peak.exchange(0.0f);
            Level(std::bit_cast<uint32_t>(peak));
        }
        const uint32_t length = s_Cap.length.load();
        if (s_Cap.state.load(std::memory_order_acquire) == kCaptureRecording && length != 0) {
            const uint32_t pct =
                static_cast<uint32_t>(static_cast<uint64_t>(s_Cap.recPos.load()) * 100u / length);
            // 100 is left to the done branch below, so it is reported only once the take is
            // complete.
            if (pct <= 99 && pct != s_LastRecPct.load()) {
                s_LastRecPct.store(pct);
                Progress(1, pct);
            }
        }
        if (s_Cap.done.exchange(0)) {
            const uint32_t count = s_Cap.recPos.load();
            // The count is stored before the result goes out, so a listener that answers with a
            // save finds it.
            s_RecordedCount.store(count);
            std::printf("[Capture] Record done: %u samples\n", count);
            Progress(1, 100);
            Result(1, 0);
        }
    }
    return nullptr;
}

// The flag must be cleared before the join, or the thread would not end. A report callback must
// not call this from the notifier thread, which would then join itself.
void StopNotifier(void)
{
    s_NotifyRunning.store(0);
    if (s_NotifyJoinable) {
        pthread_join(s_NotifyThread, nullptr);
        s_NotifyJoinable = false;
    }
}

// A nonzero return means the space is unknown; PutRecording then goes ahead without the check.
int QueryFreeSpace(const char* dir, uint64_t* available)
{
    if (CaptureFreeSpaceFn fn = s_FreeSpace.load())
        return fn(dir, available);
    struct statvfs vfs;
    if (statvfs(dir, &vfs) != 0)
        return -1;
    *available = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return 0;
}

}  // namespace

// --- control side -----------------------------------------------------------------------

uint32_t Capture_IsModeOn(void)
{
    return s_ModeOn;
}

void Capture_SetSignalUrl(const char* url)
{
    std::lock_guard<std::mutex> g(s_UrlLock);
    if (!url) {
        s_Url[0] = '\0';
        return;
    }
    std::strncpy(s_Url, url, sizeof s_Url - 1);
    s_Url[sizeof s_Url - 1] = '\0';
}

// Only the three pointers are copied, so the table need not outlive the call.
void Capture_SetCallbacks(const CaptureCallbacks* table)
{
    s_OnProgress.store(table ? table->progress : nullptr);
    s_OnResult.store(table ? table->result : nullptr);
    s_OnLevel.store(table ? table->level : nullptr);
}

void Capture_MakeDir(void)
{
    BoardPath dir(kDir);
    if (mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST)
        std::printf("[Capture] mkdir %s failed (errno=%d)\n", kDir, errno);
}

// A second call while the mode is on returns at once and keeps the loaded signal and the
// recording. The looper is cleared first because it writes into the same pool; if it stays busy
// for about 200 ms, the mute, the flag and the lock are undone and the mode stays off.
void Capture_Enter(void)
{
    if (s_ModeOn)
        return;
    uint8_t* pool = RecBufferPool_Get();
    if (!pool) {
        std::printf("[Capture] Enter failed: RecBuffer pool is NULL\n");
        return;
    }
    std::printf("[Capture] Enter\n");
    FxEditLock_Lock("NamCapture");
    Engine_SetFlags(kEngineFlagReinitAll);
    Output_FadeOut();

    RhyLp_NotifyMode(1);
    RhyLp_ReqRhythmStop();
    RhyLp_ReqClear();
    for (int i = 0; i < 200 && Looper_IsBusy(); ++i)
        SleepMs(1);
    if (Looper_IsBusy()) {
        // The looper could still write into the pool: stay out of the mode.
        std::printf("[Capture] Looper clear wait timeout\n");
        Output_FadeIn();
        Engine_ClearFlags(kEngineFlagReinitAll);
        FxEditLock_Unlock();
        return;
    }

    g_CaptureRecordArea.store(reinterpret_cast<int16_t*>(pool + kAreaBytes));
    s_SignalArea = pool;
    CapSig_SetFile(nullptr, 0);
    s_RecordedCount.store(0);
    s_SignalLoaded = 0;
    Capture_ResetState();

    Capture_SetActive(1);
    // A 64-sample period lasts about 1.3 ms at 48000 Hz, so 5 ms lets a period that began with the
    // chain end before the recording area is cleared.
    SleepMs(5);
    std::memset(pool + kAreaBytes, 0, kAreaBytes);

    AudioProcess_RequestResync();
    Output2_FadeIn();
    Output_FadeIn();
    Engine_ClearFlags(kEngineFlagReinitAll);
    FxEditLock_Unlock();

    s_ModeOn = 1;
    if (!s_NotifyRunning.load()) {
        s_NotifyRunning.store(1);
        if (TaskCreate(NotifyThread, "CapNotifyTsk", 16384, nullptr, kTaskPrioNormal, &s_NotifyThread) != 0) {
            std::printf("[Capture] notify thread create failed\n");
            s_NotifyRunning.store(0);
        } else {
            s_NotifyJoinable = true;
        }
    }
}

void Capture_Exit(uint32_t sendOn)
{
    if (!s_ModeOn)
        return;
    std::printf("[Capture] Exit\n");
    // Joining the notifier first means that no report from it arrives during the teardown.
    StopNotifier();
    // This must come before the mode is made inactive: the stop waits for capture periods, and
    // only Capture_ProcessBlock counts them.
    Capture_StopPlay();
    FxEditLock_Lock("NamCapture");
    Engine_SetFlags(kEngineFlagReinitAll);
    Output_FadeOut();
    Capture_SetActive(0);
    SleepMs(5);
    // This erases the whole pool, so a recording that has not been saved is lost here.
    std::memset(RecBufferPool_Get(), 0, RecBufferPool_Size());
    CapSig_SetFile(nullptr, 0);
    s_SignalArea = nullptr;
    g_CaptureRecordArea.store(nullptr);
    RhyLp_ReqClear();
    Output2_Follow(sendOn);
    AudioProcess_RequestResync();
    Output_FadeIn();
    Engine_ClearFlags(kEngineFlagReinitAll);
    FxEditLock_Unlock();
    s_RecordedCount.store(0);
    s_ModeOn = 0;
    s_SignalLoaded = 0;
}

// Playback stops first so that the audio thread no longer writes into the area being cleared. The
// loaded signal is kept.
void Capture_Clear(void)
{
    if (!s_ModeOn)
        return;
    Capture_StopPlay();
    s_RecordedCount.store(0);
    if (int16_t* area = g_CaptureRecordArea.load())
        std::memset(area, 0, kAreaBytes);
}

void Capture_OnLoadSignal(void)
{
    if (!s_ModeOn || !s_SignalArea) {
        Result(0, 1);
        return;
    }
    char url[256];
    {
        std::lock_guard<std::mutex> g(s_UrlLock);
        std::memcpy(url, s_Url, sizeof url);
    }
    Capture_StopPlay();
    // The old signal is removed before its memory is overwritten. If the load then fails, no
    // signal is loaded, even if there was one before.
    CapSig_SetFile(nullptr, 0);
    s_Phase.store(0);
    s_LastFilePct.store(0);
    s_SignalLoaded = 0;
    Progress(0, 0);
    std::size_t size = 0;
    const int code = LoadSignal(url, s_SignalArea, kAreaBytes, &size, OnFileProgress);
    if (code == 0) {
        // The bytes are used as raw 16-bit samples from the first one on, with no header skipped,
        // so the sample count is half the size.
        CapSig_SetFile(reinterpret_cast<const int16_t*>(s_SignalArea), static_cast<uint32_t>(size / 2));
        s_SignalLoaded = 1;
    }
    Result(0, code != 0);
}

void Capture_Replay(uint32_t loop)
{
    if (!s_ModeOn)
        return;
    Capture_StopPlay();
    if (loop)
        Capture_StartPlay(3, 0);
}

void Capture_OnLevel(uint32_t level)
{
    if (s_ModeOn)
        Capture_SetLevel(level);
}

// The take lasts as long as the loaded signal. The count goes to 0 here and is set again only at
// the end, so a take stopped early leaves nothing to save.
void Capture_StartRecord(void)
{
    if (!s_ModeOn || !s_SignalLoaded) {
        Result(1, 1);
        return;
    }
    Capture_StopPlay();
    s_RecordedCount.store(0);
    s_LastRecPct.store(0xFFFFFFFFu);
    Progress(1, 0);
    Capture_StartPlay(0, 1);
}

void Capture_SaveRecording(void)
{
    int16_t* area = g_CaptureRecordArea.load();
    const uint32_t count = s_RecordedCount.load();
    if (!s_ModeOn || count == 0 || !area) {
        Result(2, 1);
        return;
    }
    s_LastFilePct.store(0);
    s_Phase.store(2);
    Progress(2, 0);
    const int code = PutRecording(area, count, OnFileProgress);
    Result(2, code != 0);
}

// --- files --------------------------------------------------------------------------------

int LoadSignal(const char* url, uint8_t* buffer, std::size_t capacity, std::size_t* size_out,
               CaptureFileProgress progress)
{
    if (size_out)
        *size_out = 0;
    char resolved[kPathFilterMax];
    const char* path = url ? url + 7 : nullptr;
    // Only the data tree, and not its hidden areas: the URL comes from outside.
    if (!url || std::strncmp(url, "file://", 7) != 0 || path[0] != '/' ||
        !PathFilter_Check(path, 0, 0, resolved, nullptr)) {
        std::printf("[Capture] LoadSignal: unsupported url %s\n", url ? url : "(null)");
        return 1;
    }
    struct stat st;
    if (stat(resolved, &st) != 0) {
        std::printf("[Capture] LoadSignal: not found %s\n", path);
        return 2;
    }
    // An existing name is resolved in full: a link must not lead out of the tree.
    if (!PathFilter_Check(path, 1, 0, resolved, nullptr)) {
        std::printf("[Capture] LoadSignal: unsupported url %s\n", url);
        return 1;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // The file must fit the buffer and hold whole 16-bit samples, so an odd size is refused.
    if (size < 1 || size > capacity || size % 2 != 0 || !buffer) {
        std::printf("[Capture] LoadSignal: bad size %zu (cap %zu)\n", size, capacity);
        return 3;
    }
    const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        std::printf("[Capture] LoadSignal: cannot open %s\n", path);
        return 2;
    }
    std::size_t got = 0;
    // Reads in pieces of up to 1 MiB with a report after each: 3000000 bytes take 1048576, 1048576
    // and 902848, reported as 34, 69 and 100 percent. The inner loop gathers short reads; an end
    // of file before the expected size counts as a read failure.
    while (got < size) {
        const std::size_t want = std::min(kPiece, size - got);
        std::size_t piece = 0;
        while (piece < want) {
            const ssize_t r = read(fd, buffer + got + piece, want - piece);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            piece += static_cast<std::size_t>(r);
        }
        got += piece;
        if (piece < want) {
            std::printf("[Capture] LoadSignal: read failed at %zu\n", got);
            close(fd);
            return 4;
        }
        if (progress)
            progress(static_cast<uint32_t>(got), static_cast<uint32_t>(size));
    }
    close(fd);
    if (size_out)
        *size_out = size;
    std::printf("[Capture] LoadSignal: %s %zu bytes\n", path, size);
    return 0;
}

int PutRecording(const int16_t* samples, std::size_t count, CaptureFileProgress progress)
{
    if (!samples || count == 0)
        return 3;
    BoardPath dir(kDir), final_path(kRecordPath), temp(kRecordTemp);
    const std::size_t total = 2 * count + kWavHeaderBytes;
    uint64_t available = 0;
    if (QueryFreeSpace(dir.c_str(), &available) == 0) {
        struct stat old;
        if (stat(final_path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            available += static_cast<uint64_t>(old.st_size);
        // Beyond the data and the header, 4 MiB must stay free: a full 9600000-sample take needs
        // 19200000 + 4194304 bytes plus the header.
        const uint64_t need = 2ull * count + 4194304ull + kWavHeaderBytes;
        if (need > available) {
            std::printf("[Capture] PutRecording: no space (avail %llu, need %zu)\n",
                        static_cast<unsigned long long>(available), total);
            return 5;
        }
    }
    // Writing goes to a temporary name in the same folder, so the rename can replace the old
    // recording in one step and a failed write leaves it untouched.
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        std::printf("[Capture] PutRecording: cannot open %s\n", kRecordTemp);
        return 2;
    }
    uint8_t header[kWavHeaderBytes];
    Wav_MakeHeader(header, static_cast<uint32_t>(count), 48000, 1, 16);
    bool ok = FdIo_WriteAll(fd, header, sizeof header);
    if (ok && progress)
        progress(kWavHeaderBytes, static_cast<uint32_t>(total));
    // The samples go out in memory byte order, which matches WAV only on a little-endian machine.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples);
    std::size_t written = 0;
    while (ok && written < 2 * count) {
        const std::size_t n = std::min(kPiece, 2 * count - written);
        ok = FdIo_WriteAll(fd, bytes + written, n);
        written += n;
        if (ok && progress)
            progress(static_cast<uint32_t>(kWavHeaderBytes + written), static_cast<uint32_t>(total));
    }
    // The data must reach the disk before the rename, or a power loss could leave the final name
    // on an incomplete file.
    ok = ok && fsync(fd) == 0;
    // The close comes first in the expression so that the descriptor is released even after an
    // earlier failure.
    ok = close(fd) == 0 && ok;
    fd = -1;
    ok = ok && rename(temp.c_str(), final_path.c_str()) == 0;
    if (!ok) {
        std::printf("[Capture] PutRecording: write failed\n");
        unlink(temp.c_str());
        return 6;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored, since the new
    // file is already in place.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    std::printf("[Capture] PutRecording: %s %zu bytes\n", kRecordPath, total);
    return 0;
}

// --- test seams ----------------------------------------------------------------------------

void Capture_SetFreeSpaceQuery(CaptureFreeSpaceFn fn)
{
    s_FreeSpace.store(fn);
}

uint32_t Capture_GetState(void)
{
    return s_Cap.state.load(std::memory_order_acquire);
}

// Sets the state alone, without the mode, length, positions or fade that Capture_StartPlay
// prepares.
void Capture_ForceState(uint32_t state)
{
    s_Cap.state.store(state, std::memory_order_release);
}

uint32_t Capture_GetRecordPosition(void)
{
    return s_Cap.recPos.load();
}

uint32_t Capture_GetPlayPosition(void)
{
    return s_Cap.playPos.load();
}

uint32_t Capture_GetMode(void)
{
    return s_Cap.mode.load();
}

uint32_t Capture_GetRecordedCount(void)
{
    return s_RecordedCount.load();
}

uint32_t Capture_GetDoneFlag(void)
{
    return s_Cap.done.load();
}

uint32_t Capture_GetPeriodCount(void)
{
    return s_Cap.periods.load();
}

float Capture_GetStoredPeak(void)
{
    return s_Cap.peak.load();
}

// Takes the peak just as the notifier does, so a value read here is not sent as a level report.
float Capture_TakePeak(void)
{
    return s_Cap.peak.exchange(0.0f);
}

float Capture_GetLevelGainNow(void)
{
    return SharedWord_Load(&s_Cap.levelGain);
}

int16_t* Capture_GetRecordArea(void)
{
    return g_CaptureRecordArea.load();
}

// The mode stays on without reports; since Capture_Enter returns early while it is on, only an
// exit and a new enter start the notifier again.
void Capture_StopNotifier(void)
{
    StopNotifier();
}

