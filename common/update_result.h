#pragma once
// The update result word kept in the U-Boot variable update_result: written
// by the firmware apply and by the recovery receiver, read at the next start.
#include <cstdint>

// Recovery receiver (fwrescue): a failed or refused image writer.
constexpr uint32_t kUpdateResultFsbl1 = 0x00000001;
constexpr uint32_t kUpdateResultFsbl2 = 0x00000002;
constexpr uint32_t kUpdateResultFip1 = 0x00000004;  // also both FIP bits: FWU metadata write failed
constexpr uint32_t kUpdateResultFip2 = 0x00000008;
constexpr uint32_t kUpdateResultFsblPair = kUpdateResultFsbl1 | kUpdateResultFsbl2;
constexpr uint32_t kUpdateResultFipPair = kUpdateResultFip1 | kUpdateResultFip2;
// Both FWU metadata copies bad at start (the session does not start).
constexpr uint32_t kUpdateResultFwuMetadata = 0x00000010;
constexpr uint32_t kUpdateResultBootfs = 0x00000020;
constexpr uint32_t kUpdateResultRootfs = 0x00000040;
// The target Linux bank could not be determined (the session does not start).
constexpr uint32_t kUpdateResultNoBank = 0x00000080;
// Written at "Update Start" while the update runs; never part of a final word.
constexpr uint32_t kUpdateResultInProgress = 0x40000000;
// Lost or timed-out link, no "Update Finished", tty not opened, or a failed user file.
constexpr uint32_t kUpdateResultLink = 0x80000000;
