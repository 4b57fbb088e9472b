#pragma once
// Boot banks A and B (UBI volumes boot_a/rootfs_a, boot_b/rootfs_b): start-up
// reconciliation of the boot loader's environment with the running bank,
// repair of the other bank and the mirror after a firmware update (the update
// result is in system_update.h).
#include <cstddef>
#include <cstdint>

// 'A', 'B', or 0 when /proc/cmdline names neither root file system.
char Mirror_GetRunningBank(void);
// 1 and the volume's device ("ubi0_N") in device_out when a UBI volume has
// this name; 0 otherwise. device_out may be null.
int Mirror_FindUbiVolume(const char* volume_name, char device_out[64]);
int Mirror_CopyBootfs(const char* source_volume, const char* destination_volume);  // 1 on success
int Mirror_CopyRootfs(const char* destination_volume);                             // 1 on success
// The A/B mirror after an update: 1 when both copies succeeded.
int Mirror_Run(void);
// Step 2 of the start: reconciliation and repair. Never fails.
void Mirror_CheckAndRepair(void);
