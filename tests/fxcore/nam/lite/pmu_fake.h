#pragma once
// Stand-ins for the four system calls of the event counters: descriptors that
// count per read, with one failure switched on at a time.
#include "fxcore/nam/lite/bench/pmu_events.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/perf_event.h>
#include <set>

namespace pmufake {

enum class ReadMode { Ok, Error, Short, WrongNr, NotRunning, Frozen };

struct State
{
    int leader_errno = 0;           // the leader's open fails with this
    int member_errno = 0;           // every member's open fails with this
    int enable_errno = 0;           // PERF_EVENT_IOC_ENABLE fails with this
    ReadMode read = ReadMode::Ok;
    int opened = 0;                 // descriptors handed out so far
    std::set<int> live;             // descriptors not closed
    std::uint64_t counter = 1000;
    int opens_called = 0;
};

inline State g;

inline long Open(const nam_lite_fast::PerfAttr* attr, pid_t, int, int group_fd, unsigned long)
{
    ++g.opens_called;
    const bool leader = group_fd < 0;
    if (attr->size != 136 || attr->read_format != 0xb || (attr->flags & 0x61) != (leader ? 0x61u : 0x60u)) {
        errno = EINVAL;
        return -1;
    }
    const int e = leader ? g.leader_errno : g.member_errno;
    if (e) {
        errno = e;
        return -1;
    }
    const int fd = 1000 + g.opened++;
    g.live.insert(fd);
    return fd;
}

inline int Ioctl(int, unsigned long request, unsigned long)
{
    if (request == PERF_EVENT_IOC_ENABLE && g.enable_errno) {
        errno = g.enable_errno;
        return -1;
    }
    return 0;
}

inline long Read(int fd, void* buffer, std::size_t bytes)
{
    if (!g.live.count(fd)) {
        errno = EBADF;
        return -1;
    }
    const int members = g.member_errno ? 1 : 5;
    std::uint64_t words[8] = {static_cast<std::uint64_t>(members), 10, 10};
    if (g.read != ReadMode::Frozen) {
        g.counter += 1000;
    }
    for (int i = 0; i < members; ++i) {
        words[3 + i] = g.counter * (i + 1);
    }
    switch (g.read) {
    case ReadMode::Error:
        errno = EIO;
        return -1;
    case ReadMode::Short:
        std::memcpy(buffer, words, 16);
        return 16;
    case ReadMode::WrongNr:
        words[0] = members - 1;
        break;
    case ReadMode::NotRunning:
        words[2] = 0;
        break;
    default:
        break;
    }
    const std::size_t n = (3 + members) * 8;
    std::memcpy(buffer, words, n < bytes ? n : bytes);
    return static_cast<long>(n);
}

inline int Close(int fd)
{
    return g.live.erase(fd) ? 0 : -1;
}

inline const nam_lite_fast::PmuSystemCalls kCalls{Open, Ioctl, Read, Close};

// Installs the stand-ins with a fresh state for the scope.
struct Scope
{
    Scope()
    {
        g = State{};
        nam_lite_fast::testing::pmu_set_calls(&kCalls);
    }
    ~Scope() { nam_lite_fast::testing::pmu_set_calls(nullptr); }
};

} // namespace pmufake
