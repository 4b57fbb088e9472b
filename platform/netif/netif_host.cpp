// Interfaces as board files under "/sys/class/net/<name>/".
#include "platform/netif/netif.h"

#include "platform/board/board_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Builds the real path of an interface's file, or of its folder when leaf is null. Names with a
// slash, "." and ".." are refused so that the path stays below the net folder; an empty result
// means failure.
std::string s_File(const char* name, const char* leaf)
{
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return "";
    std::string p = std::string("/sys/class/net/") + name + (leaf ? std::string("/") + leaf : "");
    BoardPath real(p.c_str());
    return real.ok() ? real.c_str() : "";
}

bool s_ReadLine(const std::string& path, char* out, std::size_t size)
{
    FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    bool ok = std::fgets(out, int(size), f) != nullptr;
    std::fclose(f);
    if (ok)
        out[std::strcspn(out, "\r\n")] = '\0';
    return ok;
}

unsigned long s_Flags(const char* name)
{
    char line[64];
    // Base 16 accepts the "0x" prefix that NetIf_SetUp writes. An unreadable file counts as no
    // flags set.
    return s_ReadLine(s_File(name, "flags"), line, sizeof line) ? std::strtoul(line, nullptr, 16) : 0;
}

}  // namespace

bool NetIf_Exists(const char* name)
{
    std::string dir = s_File(name, nullptr);
    struct stat st = {};
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int NetIf_SetUp(const char* name, bool up)
{
    if (!NetIf_Exists(name))
        return -1;
    // The old flags must be read before the file is opened for writing, which empties it. Taking
    // 0x1003 down writes 0x1002, so the other bits survive.
    unsigned long flags = s_Flags(name);
    flags = up ? (flags | 1UL) : (flags & ~1UL);
    FILE* f = std::fopen(s_File(name, "flags").c_str(), "w");
    if (!f)
        return -1;
    std::fprintf(f, "0x%lx\n", flags);
    // The text is buffered, so a write error may only show when fclose flushes it.
    return std::fclose(f) == 0 ? 0 : -1;
}

bool NetIf_IsUp(const char* name)
{
    return NetIf_Exists(name) && (s_Flags(name) & 1UL);
}

bool NetIf_HasIpv4(const char* name)
{
    char line[64];
    return NetIf_Exists(name) && s_ReadLine(s_File(name, "ipv4"), line, sizeof line) && line[0] != '\0';
}
