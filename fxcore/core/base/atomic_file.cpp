// Atomic file replacement through "<path>.tmp".
#include "fxcore/core/base/atomic_file.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces a file by writing the whole content to a temporary neighbour and renaming it over the
// target, so the path names either the old content or the new. The rename runs only after open,
// mode, write, sync and close have all succeeded; otherwise the temporary file is unlinked and the
// failing stage returned with its errno. The folder is synced last, and its result is not reported
// because the new file is already in place.
constexpr std::size_t kMaxName = 511;  // longest temporary or directory name
constexpr char kTmpSuffix[] = ".tmp";

bool s_WriteAll(int fd, const unsigned char* p, std::size_t len)
{
    while (len > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A zero count sets no errno, so one is supplied; leaving here also keeps the loop from
        // spinning.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// fsyncs the folder that holds path so the rename survives a power loss.
// Skipped for a path without "/" or a folder that cannot be opened.
void s_SyncDir(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        return;
    // "/data/a" gives length 5, the folder "/data"; for "/a" the slash itself is the folder, so
    // one character is kept.
    std::size_t len = (slash == path) ? 1 : static_cast<std::size_t>(slash - path);
    if (len > kMaxName)
        return;
    char dir[kMaxName + 1];
    std::memcpy(dir, path, len);
    dir[len] = '\0';
    BoardPath real(dir);
    if (!real.ok())
        return;
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

AtomicFileStage s_Fail(AtomicFileStage stage, int e, int* err)
{
    if (err)
        *err = e;
    return stage;
}

}  // namespace

AtomicFileStage AtomicFile_Replace(const char* path, const void* data, std::size_t len, int* err,
                                   mode_t mode)
{
    if (!path || (!data && len > 0))
        return s_Fail(kAtomicOpen, EINVAL, err);

    std::size_t plen = std::strlen(path);
    // sizeof includes the suffix's closing zero, hence the - 1: a path of 507 characters just
    // fits, 508 does not.
    if (plen + sizeof kTmpSuffix - 1 > kMaxName)
        return s_Fail(kAtomicTooLong, ENAMETOOLONG, err);
    char tmp[kMaxName + 1];
    std::memcpy(tmp, path, plen);
    std::memcpy(tmp + plen, kTmpSuffix, sizeof kTmpSuffix);

    BoardPath realPath(path);
    BoardPath realTmp(tmp);
    if (!realPath.ok() || !realTmp.ok())
        return s_Fail(kAtomicOpen, ENAMETOOLONG, err);

    AtomicFileStage stage = kAtomicOk;
    int e = 0;
    // A leftover temporary file keeps its old mode through O_CREAT: set it.
    int fd = open(realTmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 07777);
    if (fd < 0 || fchmod(fd, mode & 07777) != 0) {
        stage = kAtomicOpen;
        // Saved now, because close and unlink may overwrite errno.
        e = errno;
        if (fd >= 0)
            close(fd);
    } else {
        if (!s_WriteAll(fd, static_cast<const unsigned char*>(data), len) || fsync(fd) != 0) {
            stage = kAtomicWrite;
            e = errno;
        }
        // A close error counts only when the write passed, so the first failure is the one
        // reported.
        if (close(fd) != 0 && stage == kAtomicOk) {
            stage = kAtomicClose;
            e = errno;
        }
    }
    if (stage != kAtomicOk) {
        unlink(realTmp.c_str());
        return s_Fail(stage, e, err);
    }

    if (rename(realTmp.c_str(), realPath.c_str()) != 0) {
        e = errno;
        unlink(realTmp.c_str());
        return s_Fail(kAtomicRename, e, err);
    }
    s_SyncDir(path);
    return s_Fail(kAtomicOk, 0, err);
}
