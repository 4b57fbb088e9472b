// Version table, key files and version-text fields.
#include "fwrescue/recovery_version.h"

#include "common/version_file.h"

#include <cstdio>
#include <cstring>

namespace {
char s_Versions[4][kRecoveryVersionSize];
bool s_Filled = false;

void s_Copy(char* out, const char* text, std::size_t max)
{
    std::size_t n = std::strlen(text);
    if (n > max)
        n = max;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void s_Fill(void)
{
    for (auto& v : s_Versions)
        s_Copy(v, "Unknown", kRecoveryVersionSize - 1);
    VersionFile_ReadEnv("fsbl_version", s_Versions[0]);
    VersionFile_ReadEnv("fip_version", s_Versions[1]);
    Recovery_ReadKeyValue("/etc/system_version.txt", "SYSTEM", s_Versions[2]);
    Recovery_ReadKeyValue("/usr/local/R382/contents_version.txt", "CONTENTS", s_Versions[3]);
    s_Filled = true;
}
}  // namespace

const char* Recovery_GetVersion(int index)
{
    if (index < 0 || index > 3)
        return "*.**";
    if (!s_Filled)
        s_Fill();
    return s_Versions[index];
}

void Recovery_PrintVersions(void)
{
    static const char kRule[] = "========================================";
    std::printf("\n%s\n", kRule);
    std::printf(" SYSTEM   = %s\n", Recovery_GetVersion(2));
    std::printf(" BOOT1    = %s\n", Recovery_GetVersion(0));
    std::printf(" BOOT2    = %s\n", Recovery_GetVersion(1));
    std::printf(" CONTENTS = %s\n", Recovery_GetVersion(3));
    std::printf("%s\n\n", kRule);
    std::fflush(stdout);
}

void Recovery_ReadKeyValue(const char* path, const char* key, char* out)
{
    VersionFile_ReadKey(path, key, out);
}

void Recovery_GetVersionField(const char* text, const char* key, char* out)
{
    out[0] = '\0';
    const std::size_t klen = std::strlen(key);
    if (!text || klen == 0)
        return;
    for (const char* p = text; *p; ++p) {
        if (p != text && p[-1] != '_')
            continue;
        if (std::strncmp(p, key, klen) != 0)
            continue;
        const char* v = p + klen;
        std::size_t n = std::strcspn(v, "_");
        if (n > kRecoveryFieldSize - 1)
            n = kRecoveryFieldSize - 1;
        std::memcpy(out, v, n);
        out[n] = '\0';
        return;
    }
}

void Recovery_ResetVersions(void)
{
    s_Filled = false;
}
