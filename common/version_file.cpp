/*
 * Reads version texts from key files and the U-Boot environment and caches four of them. Both
 * readers leave the output untouched when they find nothing; VersionFile_Get relies on this by
 * writing "Unknown" first. A mutex guards loading and the loaded flag.
 */
#include "common/version_file.h"

#include "platform/board/board_path.h"
#include "platform/board/board_tool.h"

#include <cstdio>
#include <cstring>
#include <mutex>

void VersionFile_ReadKey(const char* path, const char* key, char* out)
{
    if (!path || !key || !out)
        return;
    BoardPath real(path);
    std::FILE* f = real.ok() ? std::fopen(real.c_str(), "r") : nullptr;
    if (!f)
        return;
    const std::size_t klen = std::strlen(key);
    char line[64];
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        // The "=" must follow the key directly: SYSTEM matches neither "SYSTEM2=1" nor "SYSTEM
        // =1".
        if (std::strncmp(p, key, klen) != 0 || p[klen] != '=')
            continue;
        p += klen + 1;
        std::size_t n = std::strcspn(p, "\r\n");
        if (n > kVersionTextSize - 1)
            n = kVersionTextSize - 1;
        std::memcpy(out, p, n);
        out[n] = '\0';
        break;
    }
    std::fclose(f);
}

void VersionFile_ReadEnv(const char* name, char* out)
{
    if (!name || !out)
        return;
    const char* argv[] = {"fw_printenv", "-n", name, nullptr};
    char line[kVersionTextSize];
    // out needs room for kVersionTextSize bytes, the size of line.
    if (BoardTool_ReadLine(argv, line, sizeof line, nullptr) > 0)
        std::memcpy(out, line, std::strlen(line) + 1);
}

namespace {
std::mutex s_Lock;
char s_Versions[4][kVersionTextSize];
bool s_Loaded = false;
}  // namespace

const char* VersionFile_Get(int kind)
{
    if (kind < 0 || kind > 3)
        return "*.**";
    // Held during the whole load, so a second caller waits for complete texts.
    std::lock_guard<std::mutex> g(s_Lock);
    if (!s_Loaded) {
        for (auto& v : s_Versions)
            std::snprintf(v, sizeof v, "%s", "Unknown");
        VersionFile_ReadEnv("fsbl_version", s_Versions[0]);
        VersionFile_ReadEnv("fip_version", s_Versions[1]);
        VersionFile_ReadKey("/etc/system_version.txt", "SYSTEM", s_Versions[2]);
        VersionFile_ReadKey("/usr/local/R382/contents_version.txt", "CONTENTS", s_Versions[3]);
        s_Loaded = true;
    }
    // Points into the static cache: the pointer stays valid, but a load after
    // VersionFile_ResetCache rewrites the text.
    return s_Versions[kind];
}

void VersionFile_ResetCache(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    s_Loaded = false;
}
