#pragma once
// Packs a shared object into a module file: 64-byte header, 64-byte payload
// entry, the payload, a 16-byte trailer; the CRC is seeded with the file's
// final base name, so the file must keep that name.
#include <cstdint>
#include <string>
#include <vector>

struct Kdl3PackOptions {
    uint32_t typeId = 0;
    char version[4] = {'1', '.', '0', '0'};
    uint32_t gen = 1;
    uint32_t payloadGap = 0;  // bytes between the entry and the payload
};

// The whole file for a payload, named baseName once in place.
std::vector<uint8_t> Kdl3Pack_Build(const std::vector<uint8_t>& payload, const std::string& baseName,
                                    const Kdl3PackOptions& options);
// Stores the CRC of the bytes under baseName at offset crcAt (after edits in tests).
void Kdl3Pack_Seal(std::vector<uint8_t>& file, const std::string& baseName, uint32_t crcAt = 8);
bool Kdl3Pack_ReadFile(const std::string& path, std::vector<uint8_t>* bytes);
bool Kdl3Pack_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
