#pragma once
// Module files (.kdl3) and DAZ model files (.kdna): their header records and
// the check of magic, size and name-seeded CRC-32 that a received file must
// pass before it is put in place or loaded.
#include <cstdint>

constexpr uint32_t kKdl3HeaderBytes = 64;
constexpr uint32_t kKdl3EntryBytes = 64;
constexpr uint32_t kKdl3TrailerBytes = 16;
constexpr uint32_t kKdl3PayloadBase = 128;    // payload offset counts from here
constexpr uint32_t kKdl3MaxPayload = 0x3FFFF;  // 262143 bytes

struct Kdl3Header {
    char magic[4];  // "KDL3"
    uint32_t totalSize;
    uint32_t crc;
    uint32_t gen;   // bit 0 must be set to be loaded
    uint32_t typeId;
    char version[4];
    uint8_t reserved[40];
};
static_assert(sizeof(Kdl3Header) == kKdl3HeaderBytes);

struct Kdl3Entry {
    uint8_t reserved0[32];
    uint32_t payloadOffset;  // payload at file offset payloadOffset + 128
    uint32_t payloadSize;
    uint8_t reserved1[24];
};
static_assert(sizeof(Kdl3Entry) == kKdl3EntryBytes);

enum Kdl3Kind : int { kKdl3KindNone = 0, kKdl3KindModule = 1, kKdl3KindDaz = 2 };

enum Kdl3Result : int {
    kKdl3Ok = 0,
    kKdl3NotVerified = 1,  // not a checked kind, null path, or cannot be opened
    kKdl3Unreadable = 2,
    kKdl3BadSize = 3,
    kKdl3BadMagic = 4,
    kKdl3BadVersion = 5,
    kKdl3BadCrc = 6,
};

// 1 for a name ending ".kdl3", 2 for ".kdna", else 0.
int Kdl3Verify_KindOf(const char* name);
// Checks the received file at path against the final base name that seeds the CRC.
int Kdl3Verify(const char* path, const char* name);
// The stored crc for a file of these bytes under that base name (the complement of
// the chained CRC-32); what a packer writes at the kind's crc offset.
uint32_t Kdl3Verify_Compute(const char* name, const uint8_t* file, uint64_t size, int kind);
