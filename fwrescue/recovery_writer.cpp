// The image writers: Linux volumes streamed into ubiupdatevol, boot copies
// staged and written only after their verdict, user files staged below
// /usr/local and renamed onto their target once they passed.
#include "fwrescue/recovery_writer.h"

#include "common/crc32.h"
#include "common/flash_stage.h"
#include "common/kfwc_verify.h"
#include "common/userfs_path.h"
#include "fwrescue/recovery_link.h"
#include "fwrescue/recovery_port.h"
#include "fwrescue/recovery_proto.h"
#include "fwrescue/recovery_session.h"
#include "platform/board/board_path.h"
#include "platform/board/board_tool.h"
#include "platform/board/fd_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPiece = 1024;
constexpr char kUserfs[] = "/usr/local";
constexpr char kStagingDir[] = "/usr/local/.fwrescue";

// The device of a partition, from the session's target banks.
const char* s_Target(const char* partition)
{
    const bool b = Recovery_GetTargetBank() == 'B';
    const bool fipB = Recovery_GetFipTarget() == 1;
    switch (Recovery_PartitionBit(partition)) {
    case kTargetBootfs: return b ? "ubi0_4" : "ubi0_2";
    case kTargetRootfs: return b ? "ubi0_5" : "ubi0_3";
    case kTargetFsbl1: return "mtd0";
    case kTargetFsbl2: return "mtd1";
    case kTargetFip1: return fipB ? "mtd6" : "mtd4";
    case kTargetFip2: return fipB ? "mtd7" : "mtd5";
    default: return nullptr;
    }
}

// Waits for the next non-empty line; true when it is "Erase Start".
bool s_AwaitErase(int fd)
{
    char line[kRecoveryLineSize];
    int n;
    do {
        n = Recovery_RecvLine(fd, line, kRecoveryWaitMs);
    } while (n == 0);
    if (n < 0) {
        std::printf("Erase wait timeout\n");
        return false;
    }
    if (std::strcmp(line, "Erase Start") != 0) {
        std::printf("Invalid command: %s\n", line);
        return false;
    }
    return true;
}

// Refuses a transfer outside an update ("Error\n" sent): false.
bool s_Updating(int fd, const char* nack)
{
    if (Recovery_IsUpdating())
        return true;
    std::printf("%s\n", nack);
    Recovery_Reply(fd, "Error\n");
    return false;
}

// "Update Info Ack", then "Erase Start" awaited: false ("Error\n" sent) when it did not come.
bool s_EraseHandshake(int fd)
{
    Recovery_Reply(fd, "Update Info Ack\n");
    if (s_AwaitErase(fd))
        return true;
    Recovery_Reply(fd, "Error\n");
    return false;
}

// One transfer's check and outcome.
struct Transfer {
    KfwcVerifyCtx* ctx = nullptr;
    bool sigFail = false;
    bool writeFail = false;
    bool linkFail = false;
    long long payload = 0;
};

// The block's header: false ("Error\n" sent) when the link failed first.
bool s_Header(int fd, Transfer& t, long long size)
{
    t.payload = size - static_cast<long long>(kKfwcHeaderSize);
    if (Recovery_RecvHeader(fd, &t.ctx) != 0) {
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    t.sigFail = t.ctx == nullptr;
    return true;
}

// Feeds bytes to the check; a failed update counts as a bad signature.
void s_Check(Transfer& t, const void* data, std::size_t n)
{
    if (t.ctx && KfwcVerify_Update(t.ctx, data, n) != kKfwcOk)
        t.sigFail = true;
}

// The container verdict; sets sigFail on anything but a pass.
void s_Verdict(Transfer& t, bool userFile)
{
    const unsigned board = static_cast<unsigned>(Recovery_GetBoardId());
    KfwcStatus rc = kKfwcBadHeader;
    KfwcHeaderInfo info = {};
    if (t.ctx) {
        rc = KfwcVerify_Final(t.ctx, 0, static_cast<uint8_t>(board), nullptr, &info);
        KfwcVerify_Free(t.ctx);
        t.ctx = nullptr;
    }
    if (rc != kKfwcOk) {
        t.sigFail = true;
        std::printf("KFWC verify failed: result=%d\n", static_cast<int>(rc));
    } else if (userFile) {
        std::printf("KFWC verify OK: board_id=%u\n", board);
    } else {
        std::printf("KFWC verify OK: version=%s (code=0x%08X), board_id=%u\n", info.fw_version_str,
                    info.version_code, board);
    }
}

// The rest of a block, received and dropped. false when the link failed.
bool s_Discard(int fd, long long left)
{
    unsigned char buf[kPiece];
    while (left > 0) {
        const std::size_t n = left < static_cast<long long>(kPiece) ? static_cast<std::size_t>(left) : kPiece;
        if (Recovery_RxGather(fd, buf, n, kRecoveryWaitMs) != 0)
            return false;
        left -= static_cast<long long>(n);
    }
    return true;
}

std::size_t s_PieceOf(long long left)
{
    return left < static_cast<long long>(kPiece) ? static_cast<std::size_t>(left) : kPiece;
}

// CRC-32 of the first length bytes of an open file. 0, or -1 on a short read.
int s_FileCrc(int file, long long length, uint32_t* crc)
{
    unsigned char buf[kPiece];
    *crc = 0;
    while (length > 0) {
        ssize_t r = read(file, buf, s_PieceOf(length));
        if (r <= 0)
            return -1;
        *crc = Crc32_Update(*crc, buf, static_cast<std::size_t>(r));
        length -= r;
    }
    return 0;
}

// Compares a read-back CRC with the announced one, with the Part's log lines.
int s_CrcResult(const char* name, uint32_t calc, uint32_t crc)
{
    if (calc == crc) {
        std::printf("CRC32 OK on %s: 0x%08X\n", name, calc);
        return 0;
    }
    std::printf("CRC32 mismatch on %s: calc=0x%08X, expected=0x%08X\n", name, calc, crc);
    return -1;
}

// Everything below /usr/local but the staging folder, links not followed.
std::string s_WipeRoot, s_WipeKeep;

int s_WipeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    const std::string p = path;
    if (p == s_WipeRoot || p == s_WipeKeep || p.compare(0, s_WipeKeep.size() + 1, s_WipeKeep + "/") == 0)
        return 0;
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

void s_WipeUserfs(void)
{
    std::printf("Userfs Clear: removing all files under %s\n", kUserfs);
    BoardPath root(kUserfs), keep(kStagingDir);
    if (root.ok() && keep.ok()) {
        s_WipeRoot = root.c_str();
        s_WipeKeep = keep.c_str();
        nftw(root.c_str(), s_WipeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
    Recovery_UserfsClearMarkDone();
}

// The staging folder, a plain folder of ours: its descriptor, or -1.
int s_OpenStagingDir(void)
{
    BoardPath dir(kStagingDir);
    if (!dir.ok())
        return -1;
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dfd >= 0 && (fstat(dfd, &st) != 0 || !S_ISDIR(st.st_mode))) {
        close(dfd);
        dfd = -1;
    }
    return dfd;
}

}  // namespace

int Recovery_RecvHeader(int fd, KfwcVerifyCtx** ctx)
{
    *ctx = nullptr;
    uint8_t header[kKfwcHeaderSize];
    if (Recovery_RxGather(fd, header, sizeof header, kRecoveryWaitMs) != 0) {
        std::printf("Update header receive failed\n");
        return -1;
    }
    std::printf("Update Header (%u bytes):\n", static_cast<unsigned>(sizeof header));
    for (std::size_t i = 0; i < sizeof header; ++i)
        std::printf("%02X %s", header[i], (i + 1) % 16 == 0 ? "\n" : "");
    if (KfwcVerify_Init(ctx, header, sizeof header) != kKfwcOk) {
        *ctx = nullptr;
        std::printf("KFWC header verify failed\n");
    }
    return 0;
}

int Recovery_VerifyCrc32(const char* name, long long length, uint32_t crc)
{
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", name);
    uint32_t calc = 0;
    if (std::strncmp(name, "mtd", 3) == 0) {
        const int rc = FlashStage_MtdCrc(dev, length > 0 ? static_cast<uint64_t>(length) : 0, &calc);
        if (rc == -1) {
            std::printf("CRC32 verify: cannot open %s\n", name);
            return -1;
        }
        if (rc != 0) {
            std::printf("CRC32 verify: read failed on %s\n", name);
            return -1;
        }
    } else {
        BoardPath real(dev);
        const int file = real.ok() ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (file < 0) {
            std::printf("CRC32 verify: cannot open %s\n", name);
            return -1;
        }
        const int rc = s_FileCrc(file, length, &calc);
        close(file);
        if (rc != 0) {
            std::printf("CRC32 verify: read failed on %s\n", name);
            return -1;
        }
    }
    return s_CrcResult(name, calc, crc);
}

int Recovery_WriteUbiVolume(int fd, const char* partition, long long size, uint32_t crc)
{
    if (!s_Updating(fd, "Update Partition Nack"))
        return -2;
    const char* volume = s_Target(partition);
    std::printf("Update Partition: %s -> %s, Size: %lld, CRC: 0x%08X\n", partition, volume, size, crc);
    if (!s_EraseHandshake(fd))
        return -2;
    std::printf("Erase skipped for UBI\n");
    Recovery_Reply(fd, "Erase Start Ack\n");

    Transfer t;
    if (!s_Header(fd, t, size))
        return -2;
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", volume);
    BoardPath real(dev);
    const std::string length = std::to_string(t.payload);
    const char* argv[] = {"ubiupdatevol", real.c_str(), "-s", length.c_str(), "-", nullptr};
    BoardPipe pipe;
    if (!real.ok() || BoardTool_OpenPipe(argv, &pipe) != 0) {
        t.writeFail = true;
    } else {
        unsigned char buf[kPiece];
        for (long long left = t.payload; left > 0;) {
            const std::size_t n = s_PieceOf(left);
            if (Recovery_RxGather(fd, buf, n, kRecoveryWaitMs) != 0) {
                t.writeFail = true;
                break;
            }
            s_Check(t, buf, n);
            if (!BoardTool_WritePipe(&pipe, buf, n)) {
                t.writeFail = true;
                break;
            }
            left -= static_cast<long long>(n);
        }
        if (BoardTool_ClosePipe(&pipe) != 0)
            t.writeFail = true;
    }
    s_Verdict(t, false);
    if (t.sigFail) {
        std::printf("Partition %s: SIGNATURE ERROR\n", partition);
        Recovery_Reply(fd, "Write Error SHA256\n");
        return -1;
    }
    if (t.writeFail || Recovery_VerifyCrc32(volume, t.payload, crc) != 0) {
        std::printf("Partition %s: ERROR\n", partition);
        Recovery_Reply(fd, "Write Error CRC32\n");
        return -1;
    }
    std::printf("Partition %s: OK\n", partition);
    Recovery_Reply(fd, "Write Completed\n");
    return 0;
}

int Recovery_WriteMtdPartition(int fd, const char* partition, long long size, uint32_t crc)
{
    if (!s_Updating(fd, "Update Partition Nack"))
        return -2;
    const char* name = s_Target(partition);
    const bool wanted = (Recovery_GetTargetMask() & Recovery_PartitionBit(partition)) != 0;
    std::printf("Update Partition: %s -> %s, Size: %lld, CRC: 0x%08X%s\n", partition, name, size, crc,
                wanted ? "" : " (skip write)");
    if (!s_EraseHandshake(fd))
        return -2;
    // Nothing is erased yet: the partition is written only after the verdict.
    Recovery_Reply(fd, "Erase Start Ack\n");

    Transfer t;
    if (!s_Header(fd, t, size))
        return -2;
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", name);
    FlashStage stage;
    const uint64_t room = wanted ? FlashStage_MtdSize(dev) : 0;
    if (wanted && FlashStage_Open(&stage) != 0) {
        // Received to the end but not checked.
        t.writeFail = true;
        if (!s_Discard(fd, t.payload))
            t.linkFail = true;
    } else {
        unsigned char buf[kPiece];
        bool staging = wanted;
        for (long long left = t.payload; left > 0;) {
            const std::size_t n = s_PieceOf(left);
            if (Recovery_RxGather(fd, buf, n, kRecoveryWaitMs) != 0) {
                t.linkFail = true;
                t.writeFail = true;
                break;
            }
            left -= static_cast<long long>(n);
            s_Check(t, buf, n);
            if (!staging)
                continue;
            if (stage.size + n > room || FlashStage_Write(&stage, buf, n) != 0) {
                t.writeFail = true;  // more than the partition holds, or the stage is full
                staging = false;
            }
        }
    }
    s_Verdict(t, false);
    int result = -1;
    if (wanted && t.sigFail) {
        if (t.linkFail) {
            std::printf("Partition %s: ERROR\n", partition);
            Recovery_Reply(fd, "Write Error CRC32\n");
        } else {
            std::printf("Partition %s: SIGNATURE ERROR\n", partition);
            Recovery_Reply(fd, "Write Error SHA256\n");
        }
    } else if (!t.writeFail && !wanted) {
        result = 0;
    } else if (!t.writeFail) {
        uint32_t readback = 0;
        if (FlashStage_WriteMtd(&stage, dev, &readback) == 0 && Recovery_VerifyCrc32(name, t.payload, crc) == 0)
            result = 0;
    }
    FlashStage_Close(&stage);
    if (result == 0) {
        std::printf("Partition %s: OK\n", partition);
        Recovery_Reply(fd, "Write Completed\n");
    } else if (!(wanted && t.sigFail)) {
        if (t.linkFail) {
            std::printf("Partition %s: ERROR\n", partition);
            Recovery_Reply(fd, "Write Error CRC32\n");
        } else {
            std::printf("Partition %s: WRITE FAILED (mirror tolerated)\n", partition);
            Recovery_Reply(fd, "Write Completed with Error\n");
        }
    }
    return result;
}

bool Recovery_WriteUserFile(int fd, const char* path, long long size, uint32_t crc)
{
    if (!s_Updating(fd, "Update UserFs File Nack"))
        return false;
    if (!std::strchr(path, '/') || std::strstr(path, "..")) {
        std::printf("Invalid UserFs target path: %s\n", path);
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    char resolved[1024] = "";
    switch (UserfsPath_PrepareDir(path, resolved, sizeof resolved)) {
    case UserfsPathStatus::kOk:
        break;
    case UserfsPathStatus::kOutOfScope:
        std::printf("UserFs target path out of scope: %s -> %s\n", path, resolved);
        Recovery_Reply(fd, "Error\n");
        return false;
    case UserfsPathStatus::kInvalid:
        std::printf("Invalid UserFs target path: %s\n", path);
        Recovery_Reply(fd, "Error\n");
        return false;
    case UserfsPathStatus::kNoDirectory:
        std::printf("UserFs target directory does not exist: %s\n", path);
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    std::printf("Update UserFs File: %s, Size: %lld, CRC: 0x%08X\n", path, size, crc);
    Recovery_Reply(fd, "Update User File Ack\n");

    Transfer t;
    if (!s_Header(fd, t, size))
        return false;

    // The target must be a place a file can take (a file, a link or nothing).
    BoardPath target(path);
    struct stat st;
    const bool targetOk = target.ok() && (lstat(target.c_str(), &st) != 0 ? errno == ENOENT : !S_ISDIR(st.st_mode));
    static unsigned s_Count = 0;
    char name[64];
    std::snprintf(name, sizeof name, "file.%d.%u", static_cast<int>(getpid()), ++s_Count);
    const int dir = targetOk ? s_OpenStagingDir() : -1;
    const int file = dir >= 0 ? openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    if (file < 0) {
        std::printf("Failed to open UserFs target: %s\n", path);
        t.writeFail = true;
    }
    unsigned char buf[kPiece];
    for (long long left = t.payload; left > 0;) {
        const std::size_t n = s_PieceOf(left);
        if (Recovery_RxGather(fd, buf, n, kRecoveryWaitMs) != 0) {
            t.writeFail = true;
            break;
        }
        left -= static_cast<long long>(n);
        s_Check(t, buf, n);
        if (file >= 0 && !t.writeFail && !FdIo_WriteAll(file, buf, n))
            t.writeFail = true;
    }
    s_Verdict(t, true);
    bool ok = false;
    if (t.sigFail) {
        std::printf("UserFs File %s: SIGNATURE ERROR\n", path);
        Recovery_Reply(fd, "Write Error SHA256\n");
    } else if (!t.writeFail) {
        uint32_t calc = 0;
        if (lseek(file, 0, SEEK_SET) != 0 || s_FileCrc(file, t.payload, &calc) != 0)
            std::printf("CRC32 verify: read failed on %s\n", path);
        else
            ok = s_CrcResult(path, calc, crc) == 0;
        if (ok && Recovery_UserfsClearRequested() && !Recovery_UserfsClearDone())
            s_WipeUserfs();
        // Its folders again (a clear removed them), then into place.
        ok = ok && UserfsPath_PrepareDir(path, resolved, sizeof resolved) == UserfsPathStatus::kOk &&
             fchmod(file, 0644) == 0 && renameat(dir, name, AT_FDCWD, target.c_str()) == 0;
        if (ok) {
            std::printf("UserFs File %s: OK\n", path);
            Recovery_Reply(fd, "Write Completed\n");
        }
    }
    if (!ok && !t.sigFail) {
        std::printf("UserFs File %s: ERROR\n", path);
        Recovery_Reply(fd, "Write Error CRC32\n");
    }
    if (file >= 0) {
        close(file);
        if (!ok)
            unlinkat(dir, name, 0);
    }
    if (dir >= 0)
        close(dir);
    return ok;
}
