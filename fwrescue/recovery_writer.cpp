// The writers are not there yet: every transfer is refused before its block.
#include "fwrescue/recovery_writer.h"

#include "fwrescue/recovery_link.h"

#include <cstdio>

int Recovery_WriteUbiVolume(int fd, const char* partition, long long, uint32_t)
{
    std::printf("Update Partition Nack\n");
    Recovery_Reply(fd, "Error\n");
    return -2;
}

int Recovery_WriteMtdPartition(int fd, const char* partition, long long, uint32_t)
{
    std::printf("Update Partition Nack\n");
    Recovery_Reply(fd, "Error\n");
    return -2;
}

bool Recovery_WriteUserFile(int fd, const char*, long long, uint32_t)
{
    std::printf("Update UserFs File Nack\n");
    Recovery_Reply(fd, "Error\n");
    return false;
}
