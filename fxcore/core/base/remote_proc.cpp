// Remote processor check and stop.
#include "fxcore/core/base/remote_proc.h"

#include "platform/board/board_path.h"
#include "platform/clock/clock.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static const char kStatePath[] = "/sys/class/remoteproc/remoteproc0/state";

// The state's first line, newline cut; false when unreadable.
static bool s_ReadState(char* out, std::size_t size)
{
    BoardPath p(kStatePath);
    std::FILE* f = p.ok() ? std::fopen(p.c_str(), "r") : nullptr;
    if (!f)
        return false;
    // An empty file yields no line and is reported like an unreadable one.
    bool ok = std::fgets(out, static_cast<int>(size), f) != nullptr;
    std::fclose(f);
    if (!ok)
        return false;
    // The attribute ends in a newline, which would make the callers' strcmp with a bare state name
    // fail.
    out[std::strcspn(out, "\r\n")] = '\0';
    return true;
}

int RemoteProc_Check(void)
{
    char state[64];
    if (!s_ReadState(state, sizeof state)) {
        std::fprintf(stderr, "[RemoteProc] remoteproc0 not found. M33はU-Bootで起動される想定\n");
        return -1;
    }
    // "attached" is the state of a processor that was already running when Linux took it over,
    // "running" that of one started through remoteproc.
    if (std::strcmp(state, "attached") == 0 || std::strcmp(state, "running") == 0) {
        std::printf("[RemoteProc] M33 already up (state=%s, started by U-Boot)\n", state);
        return 0;
    }
    std::fprintf(stderr, "[RemoteProc] Unexpected M33 state: %s\n", state);
    return -1;
}

int RemoteProc_Stop(void)
{
    char state[64];
    // An unreadable state is not taken for offline; it falls through to the open below, which
    // decides between an error and a stop request.
    if (s_ReadState(state, sizeof state) && std::strcmp(state, "offline") == 0) {
        std::printf("[RemoteProc] already offline\n");
        return 0;
    }
    BoardPath p(kStatePath);
    // A sysfs attribute: never create it.
    int fd = p.ok() ? open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (fd < 0) {
        std::fprintf(stderr, "[RemoteProc] Failed to open state\n");
        return -1;
    }
    // The result of the write is not used. Whether the stop worked is judged by polling the state.
    ssize_t n = write(fd, "stop", 4);
    (void)n;
    close(fd);

    bool offline = false;
    // 100 rounds of 10 ms give the limit of 1 s. A failed read counts as not yet offline and the
    // wait goes on.
    for (int i = 0; i < 100 && !offline; ++i) {
        Clock_SleepMs(10);
        offline = s_ReadState(state, sizeof state) && std::strcmp(state, "offline") == 0;
    }
    // A timeout is just logged and the function still returns 0; -1 stands for a failed open.
    if (!offline)
        std::fprintf(stderr, "[RemoteProc] Warning: Timeout waiting for offline\n");
    std::printf("[RemoteProc] Stop\n");
    return 0;
}
