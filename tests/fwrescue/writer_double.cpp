// Image writers for the session tests: they speak the transfer as the real
// writers do (acknowledge, erase handshake, whole block) and write nothing.
// FWRESCUE_DOUBLE_FAIL="fsbl-1 rootfs user" names the transfers that fail;
// every transfer is recorded in the board's var/log/writer_double.log as
// "NAME SIZE CRC RECEIVED_CRC RESULT".
// The build runs on a held virtual clock, so no wait's limit passes while a
// busy machine is slow: SIGUSR1 moves the clock to the end of the held wait
// (the next one, when none is open yet) and logs "[Clock] +N ms".
#include "fwrescue/recovery_writer.h"

#include "common/crc32.h"
#include "fwrescue/recovery_link.h"
#include "fwrescue/recovery_session.h"
#include "platform/board/board_path.h"
#include "platform/clock/clock.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {
void* s_ClockTask(void*)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        while (Clock_HeldSleeps() == 0)
            usleep(1000);
        const int64_t from = Clock_MonoMs();
        if (Clock_AdvanceToHeld())
            std::printf("[Clock] +%lld ms\n", static_cast<long long>(Clock_MonoMs() - from));
    }
    return nullptr;
}

// Before main: every thread after it keeps SIGUSR1 blocked for the clock's
// task, which takes no other signal (SIGINT stays with the main thread).
struct HeldClock {
    HeldClock()
    {
        sigset_t usr1, all, old;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
        Clock_UseVirtual(static_cast<int64_t>(std::time(nullptr)) * 1000);
        Clock_HoldSleeps(true);
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        pthread_t t;
        if (pthread_create(&t, nullptr, s_ClockTask, nullptr) == 0)
            pthread_detach(t);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
} s_HeldClock;

bool s_Fails(const char* name)
{
    const char* list = std::getenv("FWRESCUE_DOUBLE_FAIL");
    if (!list)
        return false;
    const std::string words = std::string(" ") + list + " ";
    return words.find(std::string(" ") + name + " ") != std::string::npos;
}

void s_Record(const char* name, long long size, uint32_t crc, uint32_t got, const char* result)
{
    BoardPath log("/var/log/writer_double.log");
    if (std::FILE* f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "%s %lld %08X %08X %s\n", name, size, crc, got, result);
        std::fclose(f);
    }
}

// The block: 0 received (*got the payload's CRC), -1 the link failed.
int s_Receive(int fd, long long size, uint32_t* got)
{
    unsigned char buf[1024];
    if (Recovery_RxGather(fd, buf, 128, kRecoveryWaitMs) != 0)
        return -1;
    uint32_t crc = 0;
    for (long long left = size - 128; left > 0;) {
        const std::size_t n = left < 1024 ? static_cast<std::size_t>(left) : sizeof buf;
        if (Recovery_RxGather(fd, buf, n, kRecoveryWaitMs) != 0)
            return -1;
        crc = Crc32_Update(crc, buf, n);
        left -= static_cast<long long>(n);
    }
    *got = crc;
    return 0;
}

// Waits for "Erase Start": true when it came.
bool s_EraseStart(int fd)
{
    char line[kRecoveryLineSize];
    int n;
    do {
        n = Recovery_RecvLine(fd, line, kRecoveryWaitMs);
    } while (n == 0);
    if (n < 0 || std::strcmp(line, "Erase Start") != 0) {
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    Recovery_Reply(fd, "Erase Start Ack\n");
    return true;
}

int s_Partition(int fd, const char* partition, long long size, uint32_t crc, bool mtd)
{
    if (!Recovery_IsUpdating()) {
        std::printf("Update Partition Nack\n");
        Recovery_Reply(fd, "Error\n");
        return -2;
    }
    Recovery_Reply(fd, "Update Info Ack\n");
    if (!s_EraseStart(fd))
        return -2;
    uint32_t got = 0;
    if (s_Receive(fd, size, &got) != 0) {
        s_Record(partition, size, crc, 0, "link");
        Recovery_Reply(fd, "Write Error CRC32\n");
        return -1;
    }
    if (s_Fails(partition) || got != crc) {
        s_Record(partition, size, crc, got, "fail");
        Recovery_Reply(fd, mtd ? "Write Completed with Error\n" : "Write Error CRC32\n");
        return -1;
    }
    s_Record(partition, size, crc, got, "ok");
    Recovery_Reply(fd, "Write Completed\n");
    return 0;
}
}  // namespace

int Recovery_WriteUbiVolume(int fd, const char* partition, long long size, uint32_t crc)
{
    return s_Partition(fd, partition, size, crc, false);
}

int Recovery_WriteMtdPartition(int fd, const char* partition, long long size, uint32_t crc)
{
    return s_Partition(fd, partition, size, crc, true);
}

bool Recovery_WriteUserFile(int fd, const char* path, long long size, uint32_t crc)
{
    if (!Recovery_IsUpdating()) {
        std::printf("Update UserFs File Nack\n");
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    Recovery_Reply(fd, "Update User File Ack\n");
    uint32_t got = 0;
    if (s_Receive(fd, size, &got) != 0) {
        s_Record(path, size, crc, 0, "link");
        Recovery_Reply(fd, "Write Error CRC32\n");
        return false;
    }
    const bool ok = !s_Fails("user") && got == crc;
    s_Record(path, size, crc, got, ok ? "ok" : "fail");
    Recovery_Reply(fd, ok ? "Write Completed\n" : "Write Error CRC32\n");
    return ok;
}
