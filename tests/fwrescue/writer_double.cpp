// Image writers for the session tests: they speak the transfer as the real
// writers do (acknowledge, erase handshake, whole block) and write nothing.
// FWRESCUE_DOUBLE_FAIL="fsbl-1 rootfs user" names the transfers that fail;
// every transfer is recorded in the board's var/log/writer_double.log as
// "NAME SIZE CRC RECEIVED_CRC RESULT".
#include "fwrescue/recovery_writer.h"

#include "common/crc32.h"
#include "fwrescue/recovery_link.h"
#include "fwrescue/recovery_session.h"
#include "platform/board/board_path.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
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
