// The run flag, the opening flag, the versions, the board identity and the exit of fxcore.
#include "fxcore/core/base/system_state.h"

#include "common/version_file.h"
#include "fxcore/core/base/board.h"
#include "fxcore/core/base/port.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
std::atomic<int> s_RunFlag{1};
std::atomic<int> s_OpeningFinished{0};
}  // namespace

void System_OnSigint(int signal)
{
    if (signal != SIGINT)
        return;
    // Only async-signal-safe calls here.
    static const char kMsg[] = "\n[Main] SIGINT (Ctrl+C) を受信しました。終了処理を開始します...";
    ssize_t r = write(STDOUT_FILENO, kMsg, sizeof kMsg - 1);
    (void)r;
    s_RunFlag.store(0);
}

int System_IsRunning(void)
{
    return s_RunFlag.load();
}

void System_SetOpeningFinished(void)
{
    s_OpeningFinished.store(1);
}

int System_IsOpeningFinished(void)
{
    return s_OpeningFinished.load();
}

[[noreturn]] void System_Exit(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // quick_exit runs no destructors either, only what was registered for it
    // (the simulated codec closes its recordings and prints its totals).
    std::quick_exit(status);
}

// --- versions ---------------------------------------------------------------

void System_ReadEnv(const char* name, char* out)
{
    VersionFile_ReadEnv(name, out);
}

void System_ReadVersionFile(const char* path, const char* key, char* out)
{
    VersionFile_ReadKey(path, key, out);
}

void System_ResetVersionCache(void)
{
    VersionFile_ResetCache();
}

const char* System_GetVersion(int kind)
{
    return VersionFile_Get(kind);
}

uint8_t System_GetPcbId(void)
{
    return Board_GetPcbId();
}

uint8_t System_GetBoardRev(void)
{
    return static_cast<uint8_t>(Port_Get(3) | (Port_Get(4) << 1) | (Port_Get(5) << 2));
}
