#pragma once
// The Wi-Fi networks the instrument may rejoin, kept encrypted in
// "/usr/local/R382/wifi/creds.bin" under a key bound to this unit's id.
// At most 8 networks, oldest first. Log lines go to the error stream.
#include <cstddef>
#include <cstdint>

constexpr std::size_t kWifiCredMax = 8;

// 101 bytes: the unit of every call and of the file's plaintext.
struct WifiCredRecord {
    char ssid[33];        // NUL-terminated, at most 32 bytes
    char passphrase[64];  // NUL-terminated, at most 63 bytes; empty when open
    uint8_t secured;      // non-zero when the network needs a passphrase
    char region[3];       // two-letter country code, "00" when none
};
static_assert(sizeof(WifiCredRecord) == 101, "record layout");

// All return 0, or -1 for a bad argument or a failed write. A file that cannot
// be read is an empty list.
int WifiCredStore_Load(WifiCredRecord* records, std::size_t capacity, std::size_t* count);
// Replaces the record of the same ssid, or adds it (the oldest goes when 8 remain).
int WifiCredStore_Upsert(const WifiCredRecord* record);
int WifiCredStore_Remove(const char* ssid);
// Writes an empty list (the file stays).
int WifiCredStore_Clear(void);
// The newest record's region, or "00" for an empty list.
int WifiCredStore_LatestRegion(char out[3]);
bool WifiCredStore_HasAny(void);
