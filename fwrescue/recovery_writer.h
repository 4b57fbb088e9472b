#pragma once
// The image writers of one transfer: each answers the host, receives the
// image block, checks it and sends exactly one reply.
#include <cstdint>

// bootfs, rootfs: 0 written and verified, -1 a failing write result was sent,
// -2 refused ("Error\n" sent).
int Recovery_WriteUbiVolume(int fd, const char* partition, long long size, uint32_t crc);
// fsbl-1, fsbl-2, fip-1, fip-2: the same results.
int Recovery_WriteMtdPartition(int fd, const char* partition, long long size, uint32_t crc);
// One user file below /usr/local: true on success.
bool Recovery_WriteUserFile(int fd, const char* path, long long size, uint32_t crc);
