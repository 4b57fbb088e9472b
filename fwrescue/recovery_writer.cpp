// The image writers: Linux volumes streamed into ubiupdatevol, boot copies
// staged and written only after their verdict, user files staged below
// /usr/local and renamed onto their target once they passed.
#include "fwrescue/recovery_writer.h"

#include "common/crc32.h"
#include "common/flash_stage.h"
#include "common/userfs_path.h"
#include "fwrescue/recovery_proto.h"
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

// Moves one image at a time from its stream, in pieces of at most 1024 bytes, to a volume, a flash
// partition or a file, and compares what was written with the announced CRC-32. Each writer asks
// the verdict once, after it has stopped reading. The volume writer passes data straight on, while
// the other two hold it in a stage until the verdict is known. The wipe of old user files shares
// two file-scope paths with its callback, so only one wipe may run at a time.
constexpr std::size_t kPiece = 1024;
constexpr char kUserfs[] = "/usr/local";
constexpr char kStagingDir[] = "/usr/local/.fwrescue";

std::size_t s_PieceOf(long long left)
{
    // Compared as long long before narrowing, so a large remainder is not cut off first: 2500
    // bytes left gives pieces of 1024, 1024 and 452.
    return left < static_cast<long long>(kPiece) ? static_cast<std::size_t>(left) : kPiece;
}

// CRC-32 of the first length bytes of an open file. 0, or -1 on a short read.
int s_FileCrc(int file, long long length, uint32_t* crc)
{
    unsigned char buf[kPiece];
    *crc = 0;
    while (length > 0) {
        ssize_t r = read(file, buf, s_PieceOf(length));
        // A read shorter than asked just goes round again; only an error or an end of file before
        // length bytes fails, and *crc then holds a partial value.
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
    // The prefix is compared with its slash, so .fwrescue/file.7.1 is kept while a sibling named
    // .fwrescue2 is removed. The kept folder holds the staged file that is still to be renamed.
    if (p == s_WipeRoot || p == s_WipeKeep || p.compare(0, s_WipeKeep.size() + 1, s_WipeKeep + "/") == 0)
        return 0;
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    // Zero keeps nftw walking, so an entry that cannot be removed does not stop the rest of the
    // wipe.
    return 0;
}

void s_WipeUserfs(void)
{
    std::printf("Userfs Clear: removing all files under %s\n", kUserfs);
    BoardPath root(kUserfs), keep(kStagingDir);
    if (root.ok() && keep.ok()) {
        // nftw gives its callback no user argument, so both paths must be set here before the walk
        // starts.
        s_WipeRoot = root.c_str();
        s_WipeKeep = keep.c_str();
        // FTW_DEPTH delivers a folder after its contents, so rmdir finds it empty; FTW_MOUNT keeps
        // the walk from entering other mounted file systems.
        nftw(root.c_str(), s_WipeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    }
}

// The staging folder, a plain folder of ours: its descriptor, or -1.
int s_OpenStagingDir(void)
{
    BoardPath dir(kStagingDir);
    if (!dir.ok())
        return -1;
    // EEXIST says only that the name is taken, not by what. O_DIRECTORY with O_NOFOLLOW in the
    // open below then refuses a file or a link in the folder's place.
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

// Chooses the reader by name: an "mtd" prefix goes through FlashStage_MtdCrc, any other name is
// opened as a device file and read from its start. Only the first length bytes count, so whatever
// lies behind the image does not change the result.
int Recovery_VerifyCrc32(const char* name, long long length, uint32_t crc)
{
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", name);
    uint32_t calc = 0;
    if (std::strncmp(name, "mtd", 3) == 0) {
        // A negative length becomes 0 before the cast, which would otherwise turn it into a huge
        // unsigned count.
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

RecoveryWriteStatus Recovery_WriteUbiVolume(const RecoveryUpdatePlan& plan, const char* partition, uint32_t crc,
                                            RecoveryImageStream& image, RecoveryVerdict& verdict)
{
    const char* volume = Recovery_PartitionDevice(partition, plan.bank, plan.fipTarget);
    const long long payload = image.Size();
    bool writeFail = false;
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", volume);
    BoardPath real(dev);
    const std::string length = std::to_string(payload);
    // The data comes through standard input ("-"), which has no size of its own, so -s must
    // announce the exact payload. The array only borrows its strings; real and length have to stay
    // alive while it is in use.
    const char* argv[] = {"ubiupdatevol", real.c_str(), "-s", length.c_str(), "-", nullptr};
    BoardPipe pipe;
    // The volume of the bank that is not booted takes the stream as it comes;
    // the session's bank switch after a good verdict is what makes it active.
    if (!real.ok() || BoardTool_OpenPipe(argv, &pipe) != 0) {
        writeFail = true;
    } else {
        unsigned char buf[kPiece];
        for (long long left = payload; left > 0;) {
            const std::size_t n = s_PieceOf(left);
            if (image.Read(buf, n) != 0 || !BoardTool_WritePipe(&pipe, buf, n)) {
                writeFail = true;
                break;
            }
            left -= static_cast<long long>(n);
        }
        // A failure can show up as late as the close, after all pieces were accepted, so this
        // result counts as well.
        if (BoardTool_ClosePipe(&pipe) != 0)
            writeFail = true;
    }
    if (!verdict.Passed(false)) {
        std::printf("Partition %s: SIGNATURE ERROR\n", partition);
        return RecoveryWriteStatus::kSignatureBad;
    }
    if (writeFail || Recovery_VerifyCrc32(volume, payload, crc) != 0) {
        std::printf("Partition %s: ERROR\n", partition);
        return RecoveryWriteStatus::kFailed;
    }
    std::printf("Partition %s: OK\n", partition);
    return RecoveryWriteStatus::kWritten;
}

// Keeps two failures apart: linkFail ends the image as kFailed, while writeFail alone, with a good
// verdict, ends as kMirrorTolerated. Flash is touched only after the payload has been staged
// completely and the verdict has passed.
RecoveryWriteStatus Recovery_WriteMtdPartition(const RecoveryUpdatePlan& plan, const char* partition, uint32_t crc,
                                               RecoveryImageStream& image, RecoveryVerdict& verdict)
{
    const char* name = Recovery_PartitionDevice(partition, plan.bank, plan.fipTarget);
    const bool wanted = (plan.mask & Recovery_PartitionBit(partition)) != 0;
    const long long payload = image.Size();
    bool writeFail = false, linkFail = false;
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", name);
    FlashStage stage;
    const uint64_t room = wanted ? FlashStage_MtdSize(dev) : 0;
    if (wanted && FlashStage_Open(&stage) != 0) {
        // Received to the end but not checked.
        writeFail = true;
        if (image.Drop(payload) != 0)
            linkFail = true;
    } else {
        unsigned char buf[kPiece];
        bool staging = wanted;
        for (long long left = payload; left > 0;) {
            const std::size_t n = s_PieceOf(left);
            if (image.Read(buf, n) != 0) {
                linkFail = true;
                writeFail = true;
                break;
            }
            left -= static_cast<long long>(n);
            // Reading goes on when nothing is staged, or no longer, so the stream is taken to its
            // end and the signature check still sees the whole image.
            if (!staging)
                continue;
            // Tested before the piece is stored: with room for 2048 bytes and 2048 staged, a
            // further 1024 would make 3072 and is refused while the flash is still untouched.
            if (stage.size + n > room || FlashStage_Write(&stage, buf, n) != 0) {
                writeFail = true;  // more than the partition holds, or the stage is full
                staging = false;
            }
        }
    }
    const bool sigFail = !verdict.Passed(false);
    bool written = false;
    if (wanted && sigFail) {
        std::printf(linkFail ? "Partition %s: ERROR\n" : "Partition %s: SIGNATURE ERROR\n", partition);
    } else if (!writeFail && !wanted) {
        written = true;
    } else if (!writeFail) {
        // The boot copy's commit point: the flash is erased and written only
        // now, after the signature held.
        uint32_t readback = 0;
        // The read-back runs only after a successful write, and the copy counts as written only
        // when both succeed.
        written = FlashStage_WriteMtd(&stage, dev, &readback) == 0 && Recovery_VerifyCrc32(name, payload, crc) == 0;
    }
    FlashStage_Close(&stage);
    if (written) {
        std::printf("Partition %s: OK\n", partition);
        return RecoveryWriteStatus::kWritten;
    }
    // After a broken link the check has seen only part of the image, so its verdict proves nothing
    // about the signature and the result is kFailed.
    if (wanted && sigFail)
        return linkFail ? RecoveryWriteStatus::kFailed : RecoveryWriteStatus::kSignatureBad;
    if (linkFail) {
        std::printf("Partition %s: ERROR\n", partition);
        return RecoveryWriteStatus::kFailed;
    }
    std::printf("Partition %s: WRITE FAILED (mirror tolerated)\n", partition);
    // Only a wanted copy with a good verdict and an intact link gets here: it could not be staged,
    // was larger than its partition, or failed in the flash write or read-back.
    return RecoveryWriteStatus::kMirrorTolerated;
}

bool Recovery_PrepareUserFile(const char* path)
{
    // Any ".." is refused, even inside a name such as "a..b", and so is a bare name without a
    // slash.
    if (!std::strchr(path, '/') || std::strstr(path, "..")) {
        std::printf("Invalid UserFs target path: %s\n", path);
        return false;
    }
    char resolved[1024] = "";
    switch (UserfsPath_PrepareDir(path, resolved, sizeof resolved)) {
    case UserfsPathStatus::kOk:
        return true;
    case UserfsPathStatus::kOutOfScope:
        std::printf("UserFs target path out of scope: %s -> %s\n", path, resolved);
        return false;
    case UserfsPathStatus::kInvalid:
        std::printf("Invalid UserFs target path: %s\n", path);
        return false;
    case UserfsPathStatus::kNoDirectory:
        std::printf("UserFs target directory does not exist: %s\n", path);
        return false;
    }
    return false;
}

RecoveryWriteStatus Recovery_WriteUserFile(const RecoveryUpdatePlan& plan, const char* path, uint32_t crc,
                                           RecoveryImageStream& image, RecoveryVerdict& verdict, bool* cleared)
{
    *cleared = false;
    const long long payload = image.Size();
    bool writeFail = false;
    // The target must be a place a file can take (a file, a link or nothing).
    BoardPath target(path);
    struct stat st;
    // lstat looks at a link itself, so a dangling link is still a usable target. Errors other than
    // ENOENT refuse the target, as does a folder, which a rename could not replace with a file.
    const bool targetOk = target.ok() && (lstat(target.c_str(), &st) != 0 ? errno == ENOENT : !S_ISDIR(st.st_mode));
    static unsigned s_Count = 0;
    char name[64];
    // Process id and counter give each call its own name, such as file.412.1 and then file.412.2;
    // O_EXCL makes the open fail on a leftover with the same name instead of reusing it.
    std::snprintf(name, sizeof name, "file.%d.%u", static_cast<int>(getpid()), ++s_Count);
    const int dir = targetOk ? s_OpenStagingDir() : -1;
    const int file = dir >= 0 ? openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    if (file < 0) {
        std::printf("Failed to open UserFs target: %s\n", path);
        writeFail = true;
    }
    unsigned char buf[kPiece];
    // The payload is read even when no staging file could be opened, so that the stream and its
    // check still reach the end; only a link failure stops early.
    for (long long left = payload; left > 0;) {
        const std::size_t n = s_PieceOf(left);
        if (image.Read(buf, n) != 0) {
            writeFail = true;
            break;
        }
        left -= static_cast<long long>(n);
        if (file >= 0 && !writeFail && !FdIo_WriteAll(file, buf, n))
            writeFail = true;
    }
    const bool sigFail = !verdict.Passed(true);
    bool ok = false;
    if (sigFail) {
        std::printf("UserFs File %s: SIGNATURE ERROR\n", path);
    } else if (!writeFail) {
        uint32_t calc = 0;
        // Writing left the offset at the end of the file; without the rewind the CRC pass would
        // meet end of file at once.
        if (lseek(file, 0, SEEK_SET) != 0 || s_FileCrc(file, payload, &calc) != 0)
            std::printf("CRC32 verify: read failed on %s\n", path);
        else
            ok = s_CrcResult(path, calc, crc) == 0;
        // The wipe waits for both the verdict and the CRC, so a bad image leaves the old files in
        // place. *cleared stays true even if the move below fails, because the wipe has run by
        // then.
        if (ok && plan.userfsClear) {
            s_WipeUserfs();
            *cleared = true;
        }
        // The user file's commit point: into place only now, after the
        // signature held and the staged copy read back. Its folders first
        // again (a clear removed them).
        char resolved[1024] = "";
        // The mode is widened from 0600 before the rename, so the file never appears under its
        // target name with the staging mode. The rename puts it in place in one step, with no
        // half-written file visible.
        ok = ok && UserfsPath_PrepareDir(path, resolved, sizeof resolved) == UserfsPathStatus::kOk &&
             fchmod(file, 0644) == 0 && renameat(dir, name, AT_FDCWD, target.c_str()) == 0;
        if (ok)
            std::printf("UserFs File %s: OK\n", path);
    }
    if (!ok && !sigFail)
        std::printf("UserFs File %s: ERROR\n", path);
    if (file >= 0) {
        close(file);
        // A successful rename has already taken the staged name away; after a failure it would
        // stay behind in the staging folder, which the wipe skips.
        if (!ok)
            unlinkat(dir, name, 0);
    }
    if (dir >= 0)
        close(dir);
    if (ok)
        return RecoveryWriteStatus::kWritten;
    return sigFail ? RecoveryWriteStatus::kSignatureBad : RecoveryWriteStatus::kFailed;
}
