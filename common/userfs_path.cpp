/*
 * Prepares the folder of a user file, opens a staging file there and renames it over the target.
 * Paths exist in two forms: the instrument path, on which the scope is judged, and the real path,
 * which the system calls take; BoardPath converts one way and s_ToInstrument the other. The scope
 * is judged only in UserfsPath_PrepareDir, so callers run that first, then UserfsPath_OpenStaging,
 * and UserfsPath_Commit once the data is written.
 */
#include "common/userfs_path.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char kScope[] = "/usr/local";

// Resolves a real path whose tail may not exist yet: the longest existing
// ancestor with links followed, then the missing components as written.
bool s_Resolve(const std::string& path, std::string* out)
{
    // For /usr/local/R382/new/sub with only R382 present, head shrinks twice while tail grows to
    // /new/sub, which is then appended to the resolved R382.
    std::string head = path, tail;
    for (;;) {
        char real[PATH_MAX];
        if (realpath(head.c_str(), real)) {
            *out = std::string(real) + tail;
            return true;
        }
        struct stat st;
        // Only a missing component lets the search move up; errors such as EACCES or ELOOP end it.
        // errno is tested first because lstat may overwrite it.
        if ((errno != ENOENT && errno != ENOTDIR) || lstat(head.c_str(), &st) == 0)
            return false;  // a dangling link leads nowhere we can judge
        std::size_t cut = head.find_last_of('/');
        if (cut == std::string::npos || head == "/")
            return false;
        tail = head.substr(cut) + tail;
        head = cut == 0 ? "/" : head.substr(0, cut);
    }
}

// The board folder resolved, so that a board laid below a link still compares.
std::string s_RealRoot()
{
    std::string root = BoardPath_Root();
    if (root.empty())
        return "";
    char real[PATH_MAX];
    return realpath(root.c_str(), real) ? std::string(real) : root;
}

// A resolved real path back as the instrument sees it ("" when outside the board).
bool s_ToInstrument(const std::string& real, const std::string& root, std::string* out)
{
    // Without a board folder the real path and the instrument path are the same.
    if (root.empty()) {
        *out = real;
        return true;
    }
    if (real == root) {
        *out = "/";
        return true;
    }
    // The added slash keeps /tmp/board2 from matching the root /tmp/board; the slash itself stays
    // in the result.
    if (real.compare(0, root.size() + 1, root + "/") != 0)
        return false;
    *out = real.substr(root.size());
    return true;
}

bool s_InScope(const std::string& inst)
{
    const std::size_t n = sizeof kScope - 1;
    // Accepts /usr/local itself and paths below it, but not /usr/locale, whose next character is
    // no slash.
    return inst.compare(0, n, kScope) == 0 && (inst.size() == n || inst[n] == '/');
}

UserfsPathStatus s_Judge(const std::string& real_dir, const std::string& root, char* resolved, std::size_t size,
                         bool* ok)
{
    std::string r, inst;
    *ok = false;
    if (!s_Resolve(real_dir, &r))
        return UserfsPathStatus::kNoDirectory;
    if (!s_ToInstrument(r, root, &inst))
        inst = r;  // outside the board altogether
    // Filled before the verdict, so that the caller can also log where a refused folder leads.
    if (resolved && size)
        std::snprintf(resolved, size, "%s", inst.c_str());
    if (!s_ToInstrument(r, root, &inst) || !s_InScope(inst))
        return UserfsPathStatus::kOutOfScope;
    *ok = true;
    return UserfsPathStatus::kOk;
}
}  // namespace

UserfsPathStatus UserfsPath_PrepareDir(const char* target, char* resolved, std::size_t size)
{
    if (resolved && size)
        resolved[0] = '\0';
    // A plain substring test: a file name such as a..b is refused too.
    if (!target || target[0] != '/' || std::strstr(target, ".."))
        return UserfsPathStatus::kInvalid;
    std::string dir = target;
    dir = dir.substr(0, dir.find_last_of('/'));
    if (dir.empty())
        dir = "/";
    BoardPath real(dir.c_str());
    if (!real.ok())
        return UserfsPathStatus::kInvalid;
    const std::string root = s_RealRoot();
    bool ok;
    // Judged before the first mkdir, so a refused target leaves no new folders behind.
    UserfsPathStatus st = s_Judge(real.c_str(), root, resolved, size, &ok);
    if (!ok)
        return st;

    // One level at a time below the longest existing ancestor, never through a link.
    std::string path = real.c_str();
    std::string head = path;
    while (access(head.c_str(), F_OK) != 0) {
        std::size_t cut = head.find_last_of('/');
        // A folder missing directly below the real root is not created.
        if (cut == std::string::npos || cut == 0)
            return UserfsPathStatus::kNoDirectory;
        head = head.substr(0, cut);
    }
    // Each pass extends head by one component, so every mkdir has an existing parent.
    while (head.size() < path.size()) {
        std::size_t next = path.find('/', head.size() + 1);
        head = path.substr(0, next == std::string::npos ? path.size() : next);
        // EEXIST is accepted because another process may have made the entry meanwhile; the lstat
        // below finds out what it is.
        if (mkdir(head.c_str(), 0755) != 0 && errno != EEXIST)
            return UserfsPathStatus::kNoDirectory;
        struct stat st_now;
        if (lstat(head.c_str(), &st_now) != 0)
            return UserfsPathStatus::kNoDirectory;
        if (!S_ISDIR(st_now.st_mode)) {
            // A link that appeared: judge where it leads before going on.
            st = s_Judge(head, root, resolved, size, &ok);
            if (!ok)
                return st;
        }
    }
    char real_dir[PATH_MAX];
    if (!realpath(path.c_str(), real_dir))
        return UserfsPathStatus::kNoDirectory;
    struct stat st_dir;
    if (stat(real_dir, &st_dir) != 0 || !S_ISDIR(st_dir.st_mode))
        return UserfsPathStatus::kNoDirectory;
    // Judges the finished folder once more, now fully resolved, since links may have changed
    // during the creation.
    return s_Judge(real_dir, root, resolved, size, &ok);
}

int UserfsPath_OpenStaging(const char* target, char* staging, std::size_t size)
{
    if (!target || !staging || size == 0)
        return -1;
    BoardPath real(target);
    if (!real.ok())
        return -1;
    std::string t = real.c_str();
    std::size_t cut = t.find_last_of('/');
    // For a.txt this gives .a.txt.staged.XXXXXX in the same folder, where mkostemp replaces the
    // six X. Staying in one folder lets the later rename work within one file system.
    std::string name = t.substr(0, cut + 1) + "." + t.substr(cut + 1) + ".staged.XXXXXX";
    if (name.size() + 1 > size)
        return -1;
    std::memcpy(staging, name.c_str(), name.size() + 1);
    int fd = mkostemp(staging, O_CLOEXEC);  // O_EXCL: a link in the way fails, never followed
    if (fd < 0) {
        staging[0] = '\0';
        return -1;
    }
    // mkostemp creates the file with mode 0600; fchmod sets the final mode regardless of the
    // umask.
    if (fchmod(fd, 0644) != 0) {
        close(fd);
        unlink(staging);
        staging[0] = '\0';
        return -1;
    }
    return fd;
}

int UserfsPath_Commit(const char* staging, const char* target)
{
    BoardPath real(target);
    if (!staging || !real.ok())
        return -1;
    // staging is already a real path, so only target is converted. When the rename fails, the
    // staging file remains for the caller to remove.
    return rename(staging, real.c_str()) == 0 ? 0 : -1;
}
