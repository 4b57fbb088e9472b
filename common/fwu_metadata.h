#pragma once
// The firmware-update metadata record (FWU metadata version 2, one image in
// two banks): 120 little-endian bytes, kept twice, on /dev/mtd2 and /dev/mtd3.
// The boot loader boots the FIP bank that active_index names. Callers own the
// 120-byte buffer; nothing here makes a record from nothing.
#include <cstddef>
#include <cstdint>

constexpr std::size_t kFwuMetadataSize = 120;
constexpr uint8_t kFwuBankAccepted = 0xFC;

// 0 when a copy whose stored CRC matches was read (/dev/mtd2 first), 1 when
// neither is usable. record holds the bytes last read in either case.
int FWU_METADATA_Read(uint8_t* record);
// One copy: 1 when a whole record was read and its CRC matches, 0 on a CRC
// mismatch, -1 when the device could not be read whole.
int FWU_METADATA_ReadDevice(const char* device, uint8_t* record);
// Writes both copies (/dev/mtd2, then /dev/mtd3) with a fresh CRC; the caller's
// record is not changed. 0 when at least one copy was written, 1 when both failed.
int FWU_METADATA_Write(const uint8_t* record);
// Erases device and writes the 120 bytes. 0, -1, or the write tool's status.
int FWU_METADATA_WriteDevice(const char* device, const uint8_t* record);

// Activates a FIP bank after a new FIP was written into it: the active index
// (previous takes the old one), the bank's state accepted (0xFC), its accepted
// word 1, then both copies written. FWU_METADATA_Write's result.
int FWU_METADATA_ActivateBank(uint8_t* record, uint32_t bank);

uint32_t FWU_METADATA_ActiveIndexGet(const uint8_t* record);
// previous_active_index takes the old active index. No range check.
void FWU_METADATA_ActiveIndexSet(uint8_t* record, uint32_t index);
uint8_t FWU_METADATA_BankStateGet(const uint8_t* record, uint32_t bank);  // 255 beyond bank 1
void FWU_METADATA_BankStateSet(uint8_t* record, uint32_t bank, uint8_t value);
uint32_t FWU_METADATA_AcceptedGet(const uint8_t* record, uint32_t bank);  // 0 beyond bank 1
void FWU_METADATA_AcceptedSet(uint8_t* record, uint32_t bank, uint32_t value);
void FWU_METADATA_Dump(const uint8_t* record);

// The CRC the record must carry at offset 0: CRC-32 of bytes 4 to 119.
uint32_t FWU_METADATA_Crc(const uint8_t* record);
// 1 when the stored CRC matches.
int FWU_METADATA_IsValid(const uint8_t* record);
