// The channel-3 file-transfer service.
#include "fxcore/link/file/file_transfer.h"

#include "common/formats/file_transfer_window.h"
#include "fxcore/chain/module/kdl3_verify.h"
#include "fxcore/core/base/path_filter.h"
#include "fxcore/link/file/file_transfer_testing.h"
#include "fxcore/link/ipc/ipc_link.h"
#include "platform/board/board_path.h"
#include "platform/shm_window/phys_map.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Serves the panel's file requests: the message handler picks one operation, which answers through
// Reply. The variables below hold its state without a lock, so operations must run one after
// another. Open filters the path and returns a descriptor as the handle. Write gathers data in the
// shared window, and Close flushes, syncs, checks and renames the temporary; Read serves from a
// read-ahead area. A listing has its own directory stream, independent of the open file.
constexpr uint32_t kPathMax = kPathFilterMax;  // 4096, NUL included

// -1 means no file is open. Otherwise the descriptor number is also the handle that Read, Write
// and Close must send back.
int s_Fd = -1;
int s_Pending = kKdl3KindNone;  // the open file's check at Close
bool s_Writing = false;          // the open file is a temporary
bool s_WriteFailed = false;      // a flush failed: nothing of this file is placed
uint32_t s_Staged = 0;
// The unread bytes run from s_ReadPos to s_ReadFill. The position never passes the fill, so their
// difference cannot wrap.
uint32_t s_ReadPos = 0;
uint32_t s_ReadFill = 0;
// This path and s_FinalPath outlive ForgetFile, because CloseWriting still needs them for the
// check and the rename.
char s_TmpPath[kPathMax];
char s_Resolved[kPathMax];  // the operation's resolved path (16 KiB link stack)
char s_FinalPath[kPathMax];
DIR* g_s_find_dir = nullptr;
FileTransferWindow* s_Window = nullptr;
void (*s_Sender)(const IpcMessage*) = nullptr;

void Reply(uint32_t cmd, const void* payload, uint32_t length)
{
    // The status is always 0; success or refusal travels in the payload.
    const IpcMessage m = {cmd, RES, 0, length, static_cast<const uint8_t*>(payload)};
    if (s_Sender)
        s_Sender(&m);
    else
        IpcLink_Send(IPC_CH_FILE, &m);
}

void ReplyWords(uint32_t cmd, uint32_t a)
{
    uint8_t p[4];
    IpcMessage_WriteU32(p, a);
    Reply(cmd, p, sizeof p);
}

void ReplyWords(uint32_t cmd, uint32_t a, uint32_t b)
{
    uint8_t p[8];
    IpcMessage_WriteU32(p, a);
    IpcMessage_WriteU32(p + 4, b);
    Reply(cmd, p, sizeof p);
}

// The path field of a request: NUL within 256 bytes (checked by the filter).
const char* PathField(const IpcMessage* m, uint32_t offset)
{
    return reinterpret_cast<const char*>(m->data + offset);
}

// Writes the staged bytes to the open file; false when not all of them reached it.
bool Flush(void)
{
    const uint8_t* p = s_Window ? s_Window->staging : nullptr;
    uint32_t left = s_Staged;
    s_Staged = 0;
    // write may take fewer bytes than asked. With 1000 left and 600 taken, the next round writes
    // the other 400; an interrupted call is repeated.
    while (left > 0 && p) {
        const ssize_t n = write(s_Fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<uint32_t>(n);
    }
    return true;
}

// Flushes and records a failure: every later Write of this file answers 0.
void FlushWriting(void)
{
    if (s_Staged > 0 && !Flush()) {
        if (!s_WriteFailed)
            std::printf("[FileTransfer] 書き込めなかった: %s\n", s_FinalPath);
        s_WriteFailed = true;
    }
}

void ForgetFile(void)
{
    // Resets the bookkeeping only. The caller must have closed s_Fd first, or the descriptor would
    // leak.
    s_Fd = -1;
    s_Pending = kKdl3KindNone;
    s_Writing = false;
    s_WriteFailed = false;
    s_Staged = 0;
}

// Open and Abort: a file open for reading is closed; a temporary being
// written is discarded without placing it.
void DropFile(void)
{
    if (s_Fd < 0)
        return;
    if (s_Writing) {
        close(s_Fd);
        unlink(s_TmpPath);
        std::printf("[FileTransfer] Close されずに閉じたので置かない: %s\n", s_FinalPath);
    } else {
        close(s_Fd);
    }
    ForgetFile();
}

void CloseListing(void)
{
    if (g_s_find_dir) {
        closedir(g_s_find_dir);
        g_s_find_dir = nullptr;
    }
}

uint32_t Low32(uint64_t v)
{
    return static_cast<uint32_t>(v & 0xFFFFFFFFu);
}

uint32_t Saturated(uint64_t a, uint64_t b)
{
    // Dividing first keeps the 64-bit product from overflowing. With 4096-byte blocks the limit is
    // 1048575, so 2000000 blocks give 0xFFFFFFFF and 1000 blocks give 4096000.
    if (a != 0 && b > 0xFFFFFFFFull / a)
        return 0xFFFFFFFFu;
    const uint64_t v = a * b;
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// --- operations ------------------------------------------------------------------------

void OpOpen(const IpcMessage* m)
{
    char* resolved = s_Resolved;
    // The length must cover the mode word and the whole path field before either is read. Mode 1
    // writes; any other value reads.
    if (m->length < 4 + kFileTransferPathField || !m->data ||
        !FileTransfer_CheckPath(PathField(m, 4), 0, IpcMessage_ReadU32(m->data) == 1, resolved)) {
        ReplyWords(FT_OP_Open, 0, 0);
        return;
    }
    // A refused path returns above, so it leaves the earlier file open. From here on that file is
    // gone, even if the new open fails.
    DropFile();
    const uint32_t mode = IpcMessage_ReadU32(m->data);
    int fd = -1;
    int kind = kKdl3KindNone;
    if (mode == 1) {
        kind = Kdl3Verify_KindOf(resolved);
        struct stat st;
        const std::size_t len = std::strlen(resolved);
        // A link in place of the file is not written through (nor replaced).
        const bool link = kind == kKdl3KindNone && lstat(resolved, &st) == 0 && S_ISLNK(st.st_mode);
        // Leaves room for the suffix and its NUL: 4091 characters fill the 4096 bytes exactly, and
        // 4092 are refused.
        if (!link && len + 4 < kPathMax) {
            std::memcpy(s_TmpPath, resolved, len);
            std::memcpy(s_TmpPath + len, ".tmp", 5);
            // A leftover temporary must go first, because O_EXCL makes open fail when the name
            // exists.
            unlink(s_TmpPath);
            fd = open(s_TmpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0)
                std::memcpy(s_FinalPath, resolved, len + 1);
        }
    } else {
        fd = open(resolved, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        ReplyWords(FT_OP_Open, 0, 0);
        return;
    }
    s_Fd = fd;
    s_Writing = mode == 1;
    s_Pending = s_Writing ? kind : kKdl3KindNone;
    s_WriteFailed = false;
    s_Staged = 0;
    // Bytes read ahead from an earlier file must not be served as part of this one.
    s_ReadPos = 0;
    s_ReadFill = 0;
    ReplyWords(FT_OP_Open, 1, static_cast<uint32_t>(fd));
}

// A temporary that is not placed: deleted, the file under the final name kept.
void Reject(const char* line)
{
    unlink(s_TmpPath);
    // line serves as the format, so it needs exactly one %s, which takes the final path.
    std::printf(line, s_FinalPath);
    FileTransfer_SyncDir(s_FinalPath);
}

void CloseWriting(void)
{
    // The last partial buffer is still staged and has to reach the file before fsync.
    FlushWriting();
    const bool synced = !s_WriteFailed && fsync(s_Fd) == 0;
    close(s_Fd);
    // Copied out because ForgetFile resets both values.
    const int pending = s_Pending;
    const bool failed = s_WriteFailed;
    ForgetFile();
    if (failed) {
        Reject("[FileTransfer] 書き込めなかったので置かない: %s\n");
        return;
    }
    if (!synced) {
        std::printf("[FileTransfer] fsync できない: %s\n", s_TmpPath);
        Reject("[FileTransfer] 受け付けない(同名の既存には触れない): %s\n");
        return;
    }
    if (pending != kKdl3KindNone) {
        const char* slash = std::strrchr(s_FinalPath, '/');
        // The check gets the temporary's path but the final file name, without its folder or the
        // .tmp ending.
        if (Kdl3Verify(s_TmpPath, slash ? slash + 1 : s_FinalPath) != kKdl3Ok) {
            Reject("[FileTransfer] 受け付けない(同名の既存には触れない): %s\n");
            return;
        }
    }
    // rename replaces an existing file in one step, so a reader finds the old file or the complete
    // new one. It comes after the sync and the check, so a file that failed either does not take
    // the final name.
    if (rename(s_TmpPath, s_FinalPath) != 0) {
        std::printf("[FileTransfer] rename できない: %s (%s)\n", s_FinalPath, std::strerror(errno));
        Reject("[FileTransfer] 受け付けない(同名の既存には触れない): %s\n");
        return;
    }
    // The rename changed the folder, which needs its own fsync to reach the disk.
    FileTransfer_SyncDir(s_FinalPath);
    if (pending != kKdl3KindNone)
        std::printf("[FileTransfer] CRC を確かめて置いた: %s\n", s_FinalPath);
}

void OpClose(const IpcMessage* m)
{
    // A wrong handle closes nothing, and testing s_Fd first keeps 0xFFFFFFFF from matching -1. The
    // empty reply is the same in each case, so it does not say whether the file was placed.
    if (m->length >= 4 && m->data && s_Fd >= 0 && IpcMessage_ReadU32(m->data) == static_cast<uint32_t>(s_Fd)) {
        if (s_Writing) {
            CloseWriting();
        } else {
            close(s_Fd);
            ForgetFile();
        }
    }
    Reply(FT_OP_Close, nullptr, 0);
}

void CheckGuard(const char* after)
{
    const uint32_t word = s_Window->guard;
    if (word != kFileTransferWindowGuard)
        std::printf("[FileTransfer] SHM guard corrupted after %s (0x%08X)\n", after, word);
}

bool Usable(const IpcMessage* m)
{
    // The order counts: the length is checked before the payload is read, and the window is mapped
    // on first use. Callers may use s_Window once this returns true.
    return m->length >= 8 && m->data && FileTransfer_MapWindow() == 0 && s_Fd >= 0 &&
           IpcMessage_ReadU32(m->data) == static_cast<uint32_t>(s_Fd);
}

void OpWrite(const IpcMessage* m)
{
    if (!Usable(m) || !s_Writing || s_WriteFailed) {
        ReplyWords(FT_OP_Write, 0);
        return;
    }
    uint32_t n = IpcMessage_ReadU32(m->data + 4);
    if (n > kFileTransferChunk)
        n = kFileTransferChunk;
    // Flushes first when the chunk would not fit whole, so a chunk is not split between two
    // flushes.
    if (s_Staged + n > kFileTransferBuffer)
        FlushWriting();
    if (s_WriteFailed) {
        ReplyWords(FT_OP_Write, 0);
        return;
    }
    std::memcpy(s_Window->staging + s_Staged, s_Window->writeIn, n);
    s_Staged += n;
    CheckGuard("Write");
    // Counts staged bytes, not bytes on disk. A later write failure shows as 0 from a following
    // Write, or as a file that Close does not place.
    ReplyWords(FT_OP_Write, n);
}

void OpRead(const IpcMessage* m)
{
    if (!Usable(m) || s_Writing) {
        ReplyWords(FT_OP_Read, 0);
        return;
    }
    const uint32_t size = IpcMessage_ReadU32(m->data + 4);
    if (s_ReadPos >= s_ReadFill) {
        ssize_t got;
        do {
            got = read(s_Fd, s_Window->readAhead, kFileTransferBuffer);
        } while (got < 0 && errno == EINTR);
        // End of file and a read error both leave the fill at 0, so the answer is 0.
        s_ReadFill = got > 0 ? static_cast<uint32_t>(got) : 0;
        s_ReadPos = 0;
    }
    uint32_t n = size < kFileTransferChunk ? size : kFileTransferChunk;
    // An answer can be short before the end of the file: with 100 bytes left in the read-ahead, at
    // most 100 are given, and the Read after they are used up refills it.
    if (n > s_ReadFill - s_ReadPos)
        n = s_ReadFill - s_ReadPos;
    std::printf("[FileTransfer] Read req_size=%u pos=%u len=%u size=%u\n", size, s_ReadPos, s_ReadFill, n);
    std::memcpy(s_Window->readOut, s_Window->readAhead + s_ReadPos, n);
    s_ReadPos += n;
    CheckGuard("Read");
    ReplyWords(FT_OP_Read, n);
}

void OpUnlink(const IpcMessage* m)
{
    char* resolved = s_Resolved;
    const bool ok = m->length >= kFileTransferPathField && m->data &&
                    FileTransfer_CheckPath(PathField(m, 0), 0, 1, resolved) && unlink(resolved) == 0;
    ReplyWords(FT_OP_Unlink, ok ? 1 : 0);
}

void SendEntry(uint32_t cmd)
{
    // An all-zero entry, with valid 0, answers both the end of the listing and a listing that is
    // not open.
    uint8_t out[sizeof(FileTransferFindEntry)] = {};
    if (!g_s_find_dir) {
        std::printf("[FileTransfer] FindNext: g_s_find_dir is NULL (not opened / already closed)\n");
        Reply(cmd, out, sizeof out);
        return;
    }
    const dirent* d = readdir(g_s_find_dir);
    if (!d) {
        std::printf("[FileTransfer] FindNext: readdir returned NULL (end of dir)\n");
        Reply(cmd, out, sizeof out);
        return;
    }
    FileTransferFindEntry e = {};
    e.valid = 1;
    // Copies one byte less than the field holds, so the zeroed structure supplies the NUL and a
    // longer name is cut.
    std::strncpy(e.name, d->d_name, sizeof e.name - 1);
    // If fstatat fails, the name is still sent, with size 0 and no directory mark.
    struct stat st;
    // Relative to the listed folder; links followed.
    if (fstatat(dirfd(g_s_find_dir), d->d_name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode))
            e.isDirectory = 1;
        else
            e.size = Low32(static_cast<uint64_t>(st.st_size));
    }
    IpcMessage_WriteU32(out, e.valid);
    IpcMessage_WriteU32(out + 4, e.isDirectory);
    IpcMessage_WriteU32(out + 8, e.size);
    std::memcpy(out + 12, e.name, sizeof e.name);
    Reply(cmd, out, sizeof out);
}

void OpFindFirst(const IpcMessage* m)
{
    // Closed before the checks, so a refused FindFirst also ends the earlier listing.
    CloseListing();
    if (m->length < kFileTransferPathField || !m->data) {
        uint8_t zero[sizeof(FileTransferFindEntry)] = {};
        Reply(FT_OP_FindFirst, zero, sizeof zero);
        return;
    }
    char* resolved = s_Resolved;
    const int allowed = FileTransfer_CheckPath(PathField(m, 0), 1, 0, resolved);
    std::printf("[FileTransfer] FindFirst allowed=%d\n", allowed);
    if (allowed) {
        // Listed through the folder's descriptor: the process's working
        // directory stays where it is.
        const int fd = open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            // On success the stream owns fd and closedir closes it; on failure fd is still ours to
            // close.
            g_s_find_dir = fdopendir(fd);
            if (!g_s_find_dir)
                close(fd);
        }
        std::printf("[FileTransfer] opendir g_s_find_dir=%p\n", static_cast<void*>(g_s_find_dir));
    }
    // Delivers the first name at once. If the folder was refused or did not open, the stream is
    // null and the zero entry goes out.
    SendEntry(FT_OP_FindFirst);
}

void OpFileLength(const IpcMessage* m)
{
    char* resolved = s_Resolved;
    struct stat st;
    // lstat measures a link itself, while the listing reports the size of its target.
    if (m->length >= kFileTransferPathField && m->data && FileTransfer_CheckPath(PathField(m, 0), 0, 0, resolved) &&
        lstat(resolved, &st) == 0)
        ReplyWords(FT_OP_FileLength, 1, Low32(static_cast<uint64_t>(st.st_size)));
    else
        ReplyWords(FT_OP_FileLength, 0, 0);
}

void OpDiskFree(void)
{
    BoardPath tree("/usr/local/R382/");
    struct statvfs v;
    if (!tree.ok() || statvfs(tree.c_str(), &v) != 0) {
        ReplyWords(FT_OP_DiskFree, 0, 0);
        return;
    }
    // Total size first, then what is available to unprivileged users, each capped at 0xFFFFFFFF.
    ReplyWords(FT_OP_DiskFree, Saturated(v.f_frsize, v.f_blocks), Saturated(v.f_frsize, v.f_bavail));
}

void OpAbort(void)
{
    DropFile();
    CloseListing();
    // DropFile returns early with no file open and does not touch the read counters, so all three
    // are cleared here.
    s_Staged = 0;
    s_ReadPos = 0;
    s_ReadFill = 0;
    Reply(FT_OP_Abort, nullptr, 0);
}

// Start-up: module and DAZ temporaries of an interrupted transfer.
void RemoveStale(const char* folder)
{
    BoardPath dir(folder);
    DIR* d = dir.ok() ? opendir(dir.c_str()) : nullptr;
    if (!d)
        return;
    while (const dirent* e = readdir(d)) {
        const std::size_t n = std::strlen(e->d_name);
        // A name needs at least one character before .tmp, hence the minimum of 5.
        if (n < 5 || std::strcmp(e->d_name + n - 4, ".tmp") != 0)
            continue;
        char base[256];
        std::memcpy(base, e->d_name, n - 4);
        base[n - 4] = '\0';
        // The kind is looked up without the .tmp ending; temporaries of other files are left
        // alone.
        if (Kdl3Verify_KindOf(base) == kKdl3KindNone)
            continue;
        if (unlinkat(dirfd(d), e->d_name, 0) == 0)
            std::printf("[FileTransfer] 残っていた一時ファイルを消した: %s%s\n", folder, e->d_name);
    }
    closedir(d);
}

}  // namespace

int FileTransfer_CheckPath(const char* path, int mustExist, int forWrite, char* resolved)
{
    PathFilterDenial why = kPathFilterAllowed;
    if (PathFilter_Check(path, mustExist, forWrite, resolved, &why))
        return 1;
    if (why == kPathFilterHidden)
        std::printf("[FileTransfer] denied path \"%s\"\n", path);
    return 0;
}

int FileTransfer_MapWindow(void)
{
    // The mapping is kept for later calls. A failure leaves s_Window null, so the next call tries
    // again.
    if (s_Window)
        return 0;
    const int fd = PhysMap_Open();
    if (fd < 0) {
        std::printf("[FileTransfer] open(/dev/mem) failed.\n");
        return -1;
    }
    void* map = PhysMap_MapFd(fd, kFileTransferWindowPhys, kFileTransferWindowSize);
    close(fd);
    if (!map) {
        std::printf("[FileTransfer] mmap(0x%08lX) failed.\n", static_cast<unsigned long>(kFileTransferWindowPhys));
        return -1;
    }
    FileTransferWindow* w = static_cast<FileTransferWindow*>(map);
    // The guard is written before the magic and the fence keeps that order, so a reader that waits
    // for the magic finds the guard set.
    w->guard = kFileTransferWindowGuard;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::memcpy(w->magic, "1STF", 4);
    s_Window = w;
    return 0;
}

void FileTransfer_SyncDir(const char* path)
{
    if (!path)
        return;
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return;
    // Being static, the buffer is shared by all callers, so calls must not overlap.
    static char dir[kPathMax];
    // "/a/b.bin" gives "/a". For "/b.bin" the only slash is the root itself, so one character is
    // kept.
    const std::size_t len = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (len >= kPathMax)
        return;
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    const int fd = open(dir, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

void FileTransfer_OnMessage(const IpcMessage* m)
{
    // Messages that are not requests get no answer, and neither do unknown operations.
    if (!m || m->kind != REQ)
        return;
    switch (m->cmd) {
    case FT_OP_Open: OpOpen(m); break;
    case FT_OP_Close: OpClose(m); break;
    case FT_OP_Read: OpRead(m); break;
    case FT_OP_Write: OpWrite(m); break;
    case FT_OP_Unlink: OpUnlink(m); break;
    case FT_OP_FindFirst: OpFindFirst(m); break;
    case FT_OP_FindNext: SendEntry(FT_OP_FindNext); break;
    case FT_OP_FindClose:
        CloseListing();
        Reply(FT_OP_FindClose, nullptr, 0);
        break;
    case FT_OP_FileLength: OpFileLength(m); break;
    case FT_OP_DiskFree: OpDiskFree(); break;
    case FT_OP_Abort: OpAbort(); break;
    default: break;
    }
}

void FileTransfer_Init(void)
{
    // Cleaning comes before the handler is set, while no transfer can own a temporary yet.
    RemoveStale("/usr/local/R382/efx_data/");
    RemoveStale("/usr/local/R382/daz_data/");
    IpcLink_SetHandler(IPC_CH_FILE, FileTransfer_OnMessage);
}

void FileTransfer_SetSenderForTest(void (*sender)(const IpcMessage*))
{
    s_Sender = sender;
}

void FileTransfer_ResetForTest(void)
{
    // Like DropFile, but without the log line. s_Sender keeps its value.
    if (s_Fd >= 0) {
        close(s_Fd);
        if (s_Writing)
            unlink(s_TmpPath);
    }
    ForgetFile();
    CloseListing();
    s_ReadPos = s_ReadFill = 0;
    if (s_Window) {
        PhysMap_Unmap(s_Window, kFileTransferWindowSize);
        s_Window = nullptr;
    }
}
