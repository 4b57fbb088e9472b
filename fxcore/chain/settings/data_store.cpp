// The data-store writer thread.
#include "fxcore/chain/settings/data_store.h"

#include "common/kos.h"
#include "fxcore/core/base/atomic_file.h"
#include "platform/board/board_path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Saves patch and global settings data on a single background thread, so callers need not do the
// file work themselves. A send copies the caller's bytes into a request and queues it; the thread
// takes requests one by one, writes the file, frees the copy and, for a waiting caller, hands back
// the result through a semaphore. A barrier request travels the same queue and reports whether a
// write failed since the last one. Sends are refused until initialisation has published the
// mailbox.
constexpr const char* kUserDir = "/usr/local/R382/UserData";
constexpr const char* kPatchDir = "/usr/local/R382/UserData/Patch";
constexpr const char* kGlobalDir = "/usr/local/R382/UserData/Global";
constexpr const char* kGlobalFile = "global_pram.json";
constexpr uint32_t kQueueDepth = 16;
constexpr std::size_t kTaskStack = 4096;  // raised to the system minimum by TaskCreate
constexpr int kTaskPrio = 50;

struct DataStoreReq {
    uint32_t kind;
    uint32_t number;
    void* data;     // owned by the request, freed by the thread
    uint64_t size;
    sem_t* done;    // posted when handled, or null
    int* result;    // the outcome for a waiting caller, or null
};

std::mutex s_InitLock;
std::atomic<Mbx> s_Mbx{nullptr};
// Any failed request since the last barrier; touched only by the thread.
bool s_FailedSinceBarrier = false;

// Creates the folder and any missing parent (mode 0755); 0 when it exists afterwards.
int s_MakeDir(const char* path)
{
    BoardPath real(path);
    if (!real.ok())
        return -1;
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%s", real.c_str());
    // Starts after the leading slash and cuts the path at each later one, so /a/b/c makes /a, then
    // /a/b, and the full path follows after the loop. Failures on parents are ignored because the
    // last step shows whether the folder could be made.
    for (char* p = buf + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        mkdir(buf, 0755);
        *p = '/';
    }
    if (mkdir(buf, 0755) != 0 && errno != EEXIST)
        return -1;
    struct stat st;
    // EEXIST is also reported when a plain file has that name, so the result depends on the path
    // really being a folder.
    return stat(buf, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

// Writes one file by atomic replacement; 0, or -1 with the previous file kept.
int s_WriteFile(const char* folder, const char* name, const void* data, std::size_t n)
{
    char path[176];
    char tmp[176];
    std::snprintf(path, sizeof path, "%s/%s", folder, name);
    std::snprintf(tmp, sizeof tmp, "%s/%s.tmp", folder, name);
    AtomicFileStage st = AtomicFile_Replace(path, data, n, nullptr);
    // An open failure may mean that the folder is missing, so it is created and the write tried
    // once more; a second failure is reported below.
    if (st == kAtomicOpen) {
        s_MakeDir(folder);
        st = AtomicFile_Replace(path, data, n, nullptr);
    }
    switch (st) {
    case kAtomicOk:
        return 0;
    case kAtomicTooLong:
    case kAtomicOpen:
        std::printf("[DataStore] Open Error: %s\n", tmp);
        break;
    case kAtomicWrite:
    case kAtomicClose:
        std::printf("[DataStore] Write failed, kept old file: %s\n", path);
        break;
    case kAtomicRename:
        std::printf("[DataStore] rename failed: %s\n", path);
        break;
    }
    return -1;
}

int s_Handle(const DataStoreReq& req)
{
    switch (req.kind) {
    case kDataStorePatch: {
        char name[32];
        // The number is padded to three digits, so patch 7 becomes PATCH007.kptc.
        std::snprintf(name, sizeof name, "PATCH%03u.kptc", req.number);
        return s_WriteFile(kPatchDir, name, req.data, static_cast<std::size_t>(req.size));
    }
    case kDataStoreGlobal:
        return s_WriteFile(kGlobalDir, kGlobalFile, req.data, static_cast<std::size_t>(req.size));
    case kDataStoreBarrier: {
        // Requests are handled in order, so the flag covers the writes queued before this barrier.
        // Clearing it starts a new period, and a failure is reported by one barrier only.
        int r = s_FailedSinceBarrier ? -1 : 0;
        s_FailedSinceBarrier = false;
        return r;
    }
    default:
        std::printf("[DataStore] Unknown Data ID: %d\n", static_cast<int>(req.kind));
        return -1;
    }
}

void* s_Task(void* arg)
{
    Mbx mbx = static_cast<Mbx>(arg);
    for (;;) {
        DataStoreReq req;
        if (MbxReceive(mbx, &req) != 0) {
            // Pauses 10 ms after a failed receive so that a lasting error does not turn the loop
            // into a busy spin.
            usleep(10 * 1000);
            continue;
        }
        int r = s_Handle(req);
        // A barrier's own -1 repeats older failures and must not be counted again, or the next
        // barrier would fail as well.
        if (r != 0 && req.kind != kDataStoreBarrier)
            s_FailedSinceBarrier = true;
        std::free(req.data);
        if (req.done) {
            // The result has to be written before the post: once released, the waiting caller
            // leaves s_SendWait and its result variable is gone.
            if (req.result)
                *req.result = r;
            sem_post(req.done);
        }
    }
    return nullptr;
}

// Copies the bytes into a request and queues it.
int s_Send(uint32_t kind, uint32_t number, const void* bytes, uint64_t size, sem_t* done, int* result)
{
    if (!bytes || size == 0 || size > SIZE_MAX)
        return -1;
    if (kind == kDataStorePatch && number > 199)
        return -1;
    Mbx mbx = s_Mbx.load();
    if (!mbx)
        return -1;
    void* copy = std::malloc(static_cast<std::size_t>(size));
    if (!copy)
        return -1;
    // The copy lets the caller reuse its buffer as soon as this returns. The thread frees it after
    // handling, or this function does when the queue refuses the request.
    std::memcpy(copy, bytes, static_cast<std::size_t>(size));
    DataStoreReq req = {kind, number, copy, size, done, result};
    if (MbxSend(mbx, &req) != 0) {
        std::free(copy);
        return -1;
    }
    return 0;
}

int s_SendWait(uint32_t kind, uint32_t number, const void* bytes, uint64_t size)
{
    sem_t done;
    if (SemCreate(&done, 0) != 0)
        return -1;
    int result = -1;
    if (s_Send(kind, number, bytes, size, &done, &result) != 0) {
        SemDelete(&done);
        return -1;
    }
    // The queued request points at the semaphore and result on this stack frame, so the function
    // may not return before the thread has posted.
    SemWait(&done);
    SemDelete(&done);
    return result;
}

}  // namespace

int DataStore_MakeDirs(void)
{
    int r = 0;
    for (const char* dir : {kUserDir, kPatchDir, kGlobalDir})
        if (s_MakeDir(dir) != 0)
            r = -1;
    return r;
}

int DataStore_Init(void)
{
    // Keeps two simultaneous first calls from each creating a mailbox and a writer thread.
    std::lock_guard<std::mutex> g(s_InitLock);
    DataStore_MakeDirs();
    if (s_Mbx.load())
        return 0;
    Mbx mbx = nullptr;
    if (MbxCreate(&mbx, kQueueDepth, sizeof(DataStoreReq)) != 0)
        return -1;
    pthread_t thread;
    if (TaskCreate(s_Task, "DataStoreTsk", kTaskStack, mbx, kTaskPrio, &thread) != 0) {
        MbxDelete(&mbx);
        return -1;
    }
    pthread_detach(thread);
    // Published last, so a sender that sees the mailbox can count on the thread having been
    // created.
    s_Mbx.store(mbx);
    return 0;
}

int DataStore_StoreAsync(uint32_t kind, uint32_t number, const void* bytes, uint64_t size)
{
    return s_Send(kind, number, bytes, size, nullptr, nullptr);
}

int DataStore_StoreSync(uint32_t kind, uint32_t number, const void* bytes, uint64_t size)
{
    return s_SendWait(kind, number, bytes, size);
}

int DataStore_WaitIdle(void)
{
    // s_Send refuses empty data, so the barrier carries one byte whose value is not read.
    static const uint8_t kOne = 0;
    return s_SendWait(kDataStoreBarrier, 0, &kOne, 1);
}

int ReadFull(int fd, void* buf, std::size_t n)
{
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // End of file before n bytes counts as failure, though the bytes already read stay in the
        // buffer. For n = 10, reads of 6 and 4 succeed, while 6 and then 0 return -1.
        if (r == 0)
            return -1;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return 0;
}
