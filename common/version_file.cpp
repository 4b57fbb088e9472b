#include "common/version_file.h"

#include "platform/board/board_path.h"
#include "platform/board/board_tool.h"

#include <cstdio>
#include <cstring>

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
    if (BoardTool_ReadLine(argv, line, sizeof line, nullptr) > 0)
        std::memcpy(out, line, std::strlen(line) + 1);
}
