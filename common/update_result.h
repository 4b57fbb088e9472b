#pragma once
// UpdateResult: the word kept in the U-Boot variable update_result as text
// "0x%08X". A non-zero value at start-up is a failed update: fxcore repairs
// the inactive bank by mirroring the running one, then clears it.
#include <cstdint>

// Set when an update begins (fxcore's apply, fwrescue's "Update Start"), cleared (0) after a completed one.
constexpr uint32_t kUpdateResultInProgress = 0x40000000u;

// fwrescue's recovery session.
constexpr uint32_t kUpdateResultFsbl1 = 0x00000001u;        // FSBL copy 1 (mtd0) failed
constexpr uint32_t kUpdateResultFsbl2 = 0x00000002u;        // FSBL copy 2 (mtd1) failed
constexpr uint32_t kUpdateResultFsblPair = kUpdateResultFsbl1 | kUpdateResultFsbl2;
constexpr uint32_t kUpdateResultFip1 = 0x00000004u;         // FIP copy 1 failed
constexpr uint32_t kUpdateResultFip2 = 0x00000008u;         // FIP copy 2 failed
constexpr uint32_t kUpdateResultFipPair = kUpdateResultFip1 | kUpdateResultFip2;  // also: FWU metadata write failed
constexpr uint32_t kUpdateResultFwuMetadata = 0x00000010u;  // FWU metadata unreadable when the update began
constexpr uint32_t kUpdateResultBootfs = 0x00000020u;       // boot file system failed
constexpr uint32_t kUpdateResultRootfs = 0x00000040u;       // root file system failed
constexpr uint32_t kUpdateResultNoBank = 0x00000080u;       // main_boot_bank invalid
constexpr uint32_t kUpdateResultLink = 0x80000000u;         // link lost, update aborted or a user file failed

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
