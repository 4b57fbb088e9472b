// Version table, key files and version-text fields.
#include "fwrescue/recovery_version.h"

#include "common/version_file.h"

#include <cstdio>
#include <cstring>

// Passes version lookups to the shared VersionFile code, prints the banner from them, and cuts
// single fields out of an underscore-separated version text. The field parser works only on its
// arguments and touches neither files nor the cache.
const char* Recovery_GetVersion(int index)
{
    return VersionFile_Get(index);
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
    // out is already empty here, so a null text or an empty key ends as "absent"; key itself must
    // not be null.
    if (!text || klen == 0)
        return;
    for (const char* p = text; *p; ++p) {
        if (p != text && p[-1] != '_')
            continue;
        if (std::strncmp(p, key, klen) != 0)
            continue;
        const char* v = p + klen;
        // For key BOOT2 in "BOOT1v1.0_BOOT2v1.0_SYSTEMv1.0" v points at "v1.0_SYSTEM...", so n is
        // 4 and out becomes "v1.0".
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
    VersionFile_ResetCache();
}
