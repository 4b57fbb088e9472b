#pragma once
// The image writers of one transfer: each answers the host, receives the
// image block, checks its signature (Kfwc) while it arrives, writes it, reads
// it back and sends exactly one reply.
#include <cstdint>

struct KfwcVerifyCtx;

// bootfs, rootfs: 0 written and verified, -1 a failing write result was sent,
// -2 refused ("Error\n" sent).
int Recovery_WriteUbiVolume(int fd, const char* partition, long long size, uint32_t crc);
// fsbl-1, fsbl-2, fip-1, fip-2: the same results.
int Recovery_WriteMtdPartition(int fd, const char* partition, long long size, uint32_t crc);
// One user file below /usr/local: true on success.
bool Recovery_WriteUserFile(int fd, const char* path, long long size, uint32_t crc);

// The 128 header bytes of a block: 0 (with *ctx set when the header passed,
// else null), or -1 when the link failed first.
int Recovery_RecvHeader(int fd, KfwcVerifyCtx** ctx);
// 0 when the CRC-32 of the first length bytes of /dev/NAME equals crc. A raw
// flash partition is read through its good erase blocks, as nandwrite wrote it.
int Recovery_VerifyCrc32(const char* name, long long length, uint32_t crc);
