// Confines outside requests to the instrument's data tree.
#include "fxcore/core/base/path_filter.h"

#include "platform/board/board_path.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The closing slash makes the prefix test refuse a sibling such as "/usr/local/R3820/x".
constexpr char kTree[] = "/usr/local/R382/";

// Both lists are relative to the tree. Writing is allowed only in the areas listed here; reading
// is allowed everywhere except in the kHidden ones.
const char* const kWritable[] = {"efx_data", "daz_data", "nam_data", "ir_data", "capture", "UserData/Patch",
                                 "cloud_server.txt"};
const char* const kHidden[] = {"UserData/Cloud",      "UserData/Ble",    "wifi", "unique_data", "wpa_supplicant.conf",
                               "btspy_trace.bin", "btspy_trace.idx"};

// R names X: equal to it, or X followed by '/'.
bool Names(const char* rest, const char* x)
{
    // The check behind the prefix keeps whole names apart: "wifi" matches "wifi" and "wifi/a", but
    // not "wifi2".
    const std::size_t n = std::strlen(x);
    return std::strncmp(rest, x, n) == 0 && (rest[n] == '\0' || rest[n] == '/');
}

int Refuse(PathFilterDenial* denied, PathFilterDenial why)
{
    if (denied)
        *denied = why;
    return 0;
}

}  // namespace

int PathFilter_Check(const char* path, int mustExist, int forWrite, char resolved[kPathFilterMax],
                     PathFilterDenial* denied)
{
    if (denied)
        *denied = kPathFilterAllowed;
    // These tests look at the text alone, before the file system is touched. The bounded length
    // comes first, so at most 255 characters pass on to the searches.
    if (!path || !resolved || strnlen(path, 256) >= 256 || path[0] != '/' || std::strstr(path, "..") ||
        std::strncmp(path, kTree, sizeof kTree - 1) != 0)
        return Refuse(denied, kPathFilterBadPath);

    // On the heap: the link threads that call this have 16 KiB stacks.
    std::unique_ptr<char[]> work(new char[3 * PATH_MAX + kPathFilterMax]);
    char* base = work.get();
    char* result = base + PATH_MAX;
    char* rdir = result + PATH_MAX;
    char* dir = rdir + PATH_MAX;
    BoardPath tree(kTree);
    // The tree is resolved too, because the comparison below needs both sides free of symbolic
    // links.
    if (!tree.ok() || !realpath(tree.c_str(), base))
        return Refuse(denied, kPathFilterBadPath);
    BoardPath mapped(path);
    if (!mapped.ok())
        return Refuse(denied, kPathFilterBadPath);

    if (mustExist) {
        if (!realpath(mapped.c_str(), result))
            return Refuse(denied, kPathFilterBadPath);
    } else {
        // realpath fails on a file that does not exist yet, so only its folder is resolved and the
        // final name is appended afterwards.
        const char* slash = std::strrchr(mapped.c_str(), '/');
        const char* name = slash + 1;
        if (!*name || std::strcmp(name, ".") == 0)
            return Refuse(denied, kPathFilterBadPath);
        const std::size_t dirLen = static_cast<std::size_t>(name - mapped.c_str());
        if (dirLen >= kPathFilterMax)
            return Refuse(denied, kPathFilterBadPath);
        std::memcpy(dir, mapped.c_str(), dirLen);
        dir[dirLen] = '\0';
        if (!realpath(dir, rdir))
            return Refuse(denied, kPathFilterBadPath);
        const std::size_t rl = std::strlen(rdir), nl = std::strlen(name);
        const bool root = rl == 1;  // "/" keeps no second slash
        // Counts the joining slash where there is one, and leaves one place for the NUL: the total
        // may reach 4095.
        if (rl + (root ? 0 : 1) + nl > kPathFilterMax - 1)
            return Refuse(denied, kPathFilterBadPath);
        std::memcpy(result, rdir, rl);
        std::size_t at = rl;
        if (!root)
            result[at++] = '/';
        std::memcpy(result + at, name, nl + 1);
    }
    if (std::strlen(result) > kPathFilterMax - 1)
        return Refuse(denied, kPathFilterBadPath);

    // The resolved base has no closing slash, so after the prefix matches, the next character must
    // be the end or '/'; otherwise a sibling folder with a longer name would match.
    const std::size_t bl = std::strlen(base);
    if (std::strncmp(result, base, bl) != 0)
        return Refuse(denied, kPathFilterBadPath);
    const char* after = result + bl;
    if (*after == '\0') {
        // The tree's own folder may be read but not written.
        if (forWrite)
            return Refuse(denied, kPathFilterHidden);
    } else if (*after != '/') {
        return Refuse(denied, kPathFilterBadPath);
    } else {
        const char* rest = after + 1;
        // Starts refused for a write, where one match in kWritable allows it, and allowed for a
        // read, where one match in kHidden refuses it.
        bool ok = !forWrite;
        if (forWrite) {
            for (const char* x : kWritable)
                ok = ok || Names(rest, x);
        } else {
            for (const char* x : kHidden)
                ok = ok && !Names(rest, x);
        }
        if (!ok)
            return Refuse(denied, kPathFilterHidden);
    }
    std::memcpy(resolved, result, std::strlen(result) + 1);
    return 1;
}
