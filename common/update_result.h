#pragma once
// UpdateResult: the word kept in the U-Boot variable update_result as text
// "0x%08X". A non-zero value at start-up is a failed update: fxcore repairs
// the inactive bank by mirroring the running one, then clears it.
#include <cstdint>

// Set when an update begins, cleared (0) after a completed one.
constexpr uint32_t kUpdateResultRunning = 0x40000000u;

// fxcore's OTA apply: exactly 1 << the KimgEntryType of each entry concerned.
constexpr uint32_t kUpdateResultApplyOther = 0x00000001u;   // a partial write, no other bit applies
constexpr uint32_t kUpdateResultApplyTfa = 0x00000002u;     // TF-A touched, or its mirror copy failed
constexpr uint32_t kUpdateResultApplyFip = 0x00000004u;     // FIP touched, or the FWU metadata write failed
constexpr uint32_t kUpdateResultApplyBootfs = 0x00000010u;  // boot file system touched
constexpr uint32_t kUpdateResultApplyRootfs = 0x00000020u;  // root file system touched
constexpr uint32_t kUpdateResultApplyBank = 0x00000030u;    // main_boot_bank could not be set
constexpr uint32_t kUpdateResultApplyUserfs = 0x00000080u;  // user files in progress at the failure

// The word as fw_setenv takes it ("0x%08X", 11 characters and NUL).
struct UpdateResultText {
    char text[12];
};
UpdateResultText UpdateResult_Format(uint32_t value);

// Runs "fw_setenv update_result 0x%08X" (argument vector, no shell); the tool's status.
int UpdateResult_Store(uint32_t value);
