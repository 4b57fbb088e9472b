// The recovery session: start, command loop and end steps.
#include "fwrescue/recovery_session.h"

#include "common/fwu_metadata.h"
#include "common/update_result.h"
#include "fwrescue/recovery_link.h"
#include "fwrescue/recovery_port.h"
#include "fwrescue/recovery_proto.h"
#include "fwrescue/recovery_receive.h"
#include "fwrescue/recovery_version.h"
#include "fwrescue/recovery_writer.h"
#include "platform/board/board_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <time.h>
#include <unistd.h>

namespace {
// Runs one update from the choice of banks to the power-off. Recovery_Session picks the Linux bank
// that is not booted and the inactive FIP bank, opens the tty and goes through s_Serve, the
// command loop, into s_End, which saves the result and commits. The handlers share the state
// below: s_Plan says where images go, s_Updating admits transfers, and s_Result collects failure
// bits. The switch of main_boot_bank and of the active FIP index waits for s_End and an s_Result
// of 0.
RecoveryUpdatePlan s_Plan;  // target banks and images; its wipe flag is set as it is handed out
// Set by "Update Start" and cleared by "Update Finished"; if it is still true in s_End, the update
// broke off.
bool s_Updating = false;
uint32_t s_Result = 0;
// Read once at the start; s_End changes this copy and writes it back, so it must hold a good read
// by then.
uint8_t s_Fwu[kFwuMetadataSize];
char s_NewBoot1[kRecoveryFieldSize];
char s_NewBoot2[kRecoveryFieldSize];
bool s_ClearRequested = false;
bool s_ClearArmed = false;  // requested while updating: only such a request may wipe
bool s_ClearDone = false;

// The plan for the next image.
const RecoveryUpdatePlan& s_PlanNow(void)
{
    // Worked out afresh for each image, because the first wipe must also be the last one.
    s_Plan.userfsClear = s_ClearArmed && !s_ClearDone;
    return s_Plan;
}

// Lies outside the range of exit codes, so it tells a command that never ran from one that failed.
constexpr int kStatusNotRun = -1000;

bool s_EnvWrite(const char* name, const char* value)
{
    const char* argv[] = {"fw_setenv", name, value, nullptr};
    return BoardTool_Run(argv) == 0;
}


void s_ChooseBank(void)
{
    const char* argv[] = {"fw_printenv", "-n", "main_boot_bank", nullptr};
    char line[16];
    int status = kStatusNotRun;
    // Cleared so that a left-over errno is not logged as the cause; 0 is then shown as ENOENT.
    errno = 0;
    if (BoardTool_ReadLine(argv, line, sizeof line, &status) < 0) {
        if (status == kStatusNotRun)
            std::printf("popen fw_printenv failed: %s\n", std::strerror(errno ? errno : ENOENT));
        else
            std::printf("fw_printenv output is empty\n");
    } else if (line[0] == 'A') {
        // The update goes to the bank that is not booted: a booted A gives B.
        s_Plan.bank = 'B';
    } else if (line[0] == 'B') {
        s_Plan.bank = 'A';
    } else {
        std::printf("Invalid main_boot_bank value: %s\n", line);
    }
    if (status == kStatusNotRun)
        return;
    if (status != 0)
        std::printf("fw_printenv failed with status: %d\n", status);
    else if (s_Plan.bank)
        std::printf("Update Target Bank Linux: %c\n", s_Plan.bank);
}

void s_SleepMs(long ms)
{
    // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a tv_nsec of a full second or more.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void s_Target(int fd, const char* params)
{
    // Cleared first, so a rejected target leaves no partition selected from an earlier one.
    s_Plan.mask = 0;
    uint32_t mask = 0;
    char version[kRecoveryVersionTextSize];
    if (Recovery_ParseTarget(params, &mask, version) != 0) {
        std::printf("Invalid Update Target\n");
        Recovery_Reply(fd, "Error\n");
        return;
    }
    if (!Recovery_MaskPaired(mask)) {
        std::printf("Invalid Update Target: mirror must be paired (0x%08X)\n", mask);
        Recovery_Reply(fd, "Error\n");
        return;
    }
    s_Plan.mask = mask;
    std::printf("Update Target: Update Binary = 0x%08X, Version = %s\n", s_Plan.mask, version);
    // Both new versions are kept for s_End, which records them in the boot environment.
    Recovery_GetVersionField(version, "BOOT1", s_NewBoot1);
    Recovery_GetVersionField(version, "BOOT2", s_NewBoot2);
    const char* boot1 = Recovery_GetVersion(0);
    const char* boot2 = Recovery_GetVersion(1);
    std::printf("Update Target: FSBL Version new = [%s], current = [%s]\n", s_NewBoot1, boot1);
    std::printf("Update Target: FIP  Version new = [%s], current = [%s]\n", s_NewBoot2, boot2);
    // An empty new version does not count as equal, so that pair stays selected. A match takes
    // both copies out: for the FSBL 0x6F becomes 0x6C.
    if (s_NewBoot1[0] && std::strcmp(s_NewBoot1, boot1) == 0) {
        s_Plan.mask &= ~kTargetFsblPair;
        std::printf("Update Target: Skip FSBL (same version: %s)\n", s_NewBoot1);
    }
    if (s_NewBoot2[0] && std::strcmp(s_NewBoot2, boot2) == 0) {
        s_Plan.mask &= ~kTargetFipPair;
        std::printf("Update Target: Skip FIP (same version: %s)\n", s_NewBoot2);
    }
    std::printf("Update Target: Update Binary = 0x%08X, Version = %s\n", s_Plan.mask, version);
    Recovery_Reply(fd, "Update Target Ack\n");
}

const char* s_WriteReply(RecoveryWriteStatus status)
{
    switch (status) {
    case RecoveryWriteStatus::kWritten:
        return "Write Completed\n";
    case RecoveryWriteStatus::kSignatureBad:
        return "Write Error SHA256\n";
    case RecoveryWriteStatus::kMirrorTolerated:
        return "Write Completed with Error\n";
    case RecoveryWriteStatus::kFailed:
        break;
    }
    return "Write Error CRC32\n";
}

// Refuses a transfer outside an update ("Error\n" sent): false.
bool s_MayTransfer(int fd, const char* nack)
{
    if (s_Updating)
        return true;
    std::printf("%s\n", nack);
    Recovery_Reply(fd, "Error\n");
    return false;
}

// Waits for the next non-empty line; true when it is "Erase Start".
bool s_AwaitErase(int fd)
{
    char line[kRecoveryLineSize];
    int n;
    // Empty lines are passed over, and each is followed by a fresh 5-second wait.
    do {
        n = Recovery_RecvLine(fd, line, kRecoveryWaitMs);
    } while (n == 0);
    if (n < 0) {
        std::printf("Erase wait timeout\n");
        return false;
    }
    if (std::strcmp(line, "Erase Start") != 0) {
        std::printf("Invalid command: %s\n", line);
        return false;
    }
    return true;
}

// One partition image: announced, the erase handshake, the header, then the
// writer. 0 written, -1 a failing write result was sent, -2 refused ("Error\n" sent).
int s_Partition(int fd, const char* partition, long long size, uint32_t crc, bool volume)
{
    if (!s_MayTransfer(fd, "Update Partition Nack"))
        return -2;
    const RecoveryUpdatePlan& plan = s_PlanNow();
    // A boot copy left out of the mask still goes through the same replies and header; the writer
    // is called as usual and receives the mask in plan.
    const bool skipped = !volume && !(plan.mask & Recovery_PartitionBit(partition));
    std::printf("Update Partition: %s -> %s, Size: %lld, CRC: 0x%08X%s\n", partition,
                Recovery_PartitionDevice(partition, plan.bank, plan.fipTarget), size, crc,
                skipped ? " (skip write)" : "");
    Recovery_Reply(fd, "Update Info Ack\n");
    if (!s_AwaitErase(fd)) {
        Recovery_Reply(fd, "Error\n");
        return -2;
    }
    // Nothing is erased: a volume is written as it streams, a boot copy only after its verdict.
    if (volume)
        std::printf("Erase skipped for UBI\n");
    Recovery_Reply(fd, "Erase Start Ack\n");
    // From here the tty carries raw bytes: no line may be read until the writer is done with the
    // image, or payload would be taken for a command.
    RecoveryLinkImage image(fd, size);
    if (!image.ReceiveHeader()) {
        Recovery_Reply(fd, "Error\n");
        return -2;
    }
    // The same object is passed twice, once as the stream to read and once as the verdict to ask
    // for.
    const RecoveryWriteStatus status = volume ? Recovery_WriteUbiVolume(plan, partition, crc, image, image)
                                              : Recovery_WriteMtdPartition(plan, partition, crc, image, image);
    Recovery_Reply(fd, s_WriteReply(status));
    return status == RecoveryWriteStatus::kWritten ? 0 : -1;
}

// One user file: true when written.
bool s_UserFileImage(int fd, const char* path, long long size, uint32_t crc)
{
    if (!s_MayTransfer(fd, "Update UserFs File Nack"))
        return false;
    // The path is prepared before the ack, so a refusal goes out before the host is told to
    // continue.
    if (!Recovery_PrepareUserFile(path)) {
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    std::printf("Update UserFs File: %s, Size: %lld, CRC: 0x%08X\n", path, size, crc);
    Recovery_Reply(fd, "Update User File Ack\n");
    RecoveryLinkImage image(fd, size);
    if (!image.ReceiveHeader()) {
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    bool cleared = false;
    const RecoveryWriteStatus status = Recovery_WriteUserFile(s_PlanNow(), path, crc, image, image, &cleared);
    // Recorded even when the write itself failed, so that the next file does not wipe away files
    // written since.
    if (cleared)
        s_ClearDone = true;
    Recovery_Reply(fd, s_WriteReply(status));
    return status == RecoveryWriteStatus::kWritten;
}

// false when the session ends at once (a failed Linux volume).
bool s_Info(int fd, const char* params)
{
    char partition[kRecoveryPartitionSize];
    long long size = 0;
    uint32_t crc = 0;
    if (Recovery_ParseInfo(params, partition, &size, &crc) != 0) {
        std::printf("Invalid File Info\n");
        Recovery_Reply(fd, "Error\n");
        return true;
    }
    const uint32_t bit = Recovery_PartitionBit(partition);
    if (bit & kTargetVolumes) {
        // Any non-zero result ends the session, a refusal included. A failed boot copy, below,
        // only sets its bit, because its mirror may still succeed; s_Finished weighs the pair.
        if (s_Partition(fd, partition, size, crc, true) != 0) {
            s_Result |= bit;  // the volume bits are the result bits
            return false;
        }
    } else if (bit) {
        if (s_Partition(fd, partition, size, crc, false) != 0)
            s_Result |= bit;
    } else {
        std::printf("Invalid Partition Name\n");
        Recovery_Reply(fd, "Error\n");
    }
    return true;
}

void s_UserFile(int fd, const char* params)
{
    char path[kRecoveryPathSize];
    long long size = 0;
    uint32_t crc = 0;
    if (Recovery_ParseUserFile(params, path, &size, &crc) != 0) {
        std::printf("Invalid UserFs File Info\n");
        Recovery_Reply(fd, "Error\n");
        return;
    }
    // A failed file marks the result but lets the session go on, so later files can still arrive
    // although the update no longer counts as a success. A line that does not parse leaves the
    // result alone.
    if (!s_UserFileImage(fd, path, size, crc))
        s_Result |= kUpdateResultLink;
}

// true when the session ends.
bool s_Finished(int fd)
{
    if (!s_Updating) {
        std::printf("Update Finish Nack\n");
        Recovery_Reply(fd, "Error\n");
        return false;
    }
    s_Updating = false;
    // One lost copy of a mirror is forgiven: with only fsbl-1 failed its bit is cleared, with both
    // copies failed the bits stay and the update counts as failed. The FIP pair follows the same
    // rule.
    if ((s_Result & kUpdateResultFsblPair) != kUpdateResultFsblPair)
        s_Result &= ~kUpdateResultFsblPair;
    if ((s_Result & kUpdateResultFipPair) != kUpdateResultFipPair)
        s_Result &= ~kUpdateResultFipPair;
    if (s_Result != 0) {
        std::printf("Update Finish: Error 0x%08X\n", s_Result);
        Recovery_Reply(fd, "Error\n");
    } else {
        std::printf("Update Finish\n");
        Recovery_Reply(fd, "Update Finished Ack");
    }
    return true;
}

void s_Serve(int fd)
{
    char line[kRecoveryLineSize];
    for (;;) {
        // Before "Update Start" the wait has no limit; during an update 5 silent seconds end the
        // session.
        int n = Recovery_RecvLine(fd, line, s_Updating ? kRecoveryWaitMs : -1);
        if (n < 0) {
            std::printf("Receive message timeout/disconnect (update aborted)\n");
            s_Result |= kUpdateResultLink;
            return;
        }
        if (n == 0)
            continue;
        const char* params = nullptr;
        switch (Recovery_MatchCommand(line, &params)) {
        case RecoveryCommand::kVersionRequest: {
            char versions[64];
            std::snprintf(versions, sizeof versions, "BOOT1%s_BOOT2%s_SYSTEM%s", Recovery_GetVersion(0),
                          Recovery_GetVersion(1), Recovery_GetVersion(2));
            // The reply fits whole: 14 characters of text, at most 63 of versions, the LF and the
            // terminator make 79.
            char reply[96];
            std::snprintf(reply, sizeof reply, "Version Reply:%s\n", versions);
            Recovery_Reply(fd, reply);
            break;
        }
        case RecoveryCommand::kBoardIdRequest: {
            const int id = Recovery_GetBoardId();
            char reply[32];
            std::snprintf(reply, sizeof reply, "Board ID Reply:%d\n", id);
            Recovery_Reply(fd, reply);
            std::printf("Board ID Reply: ID = 0x%02X\n", id);
            break;
        }
        case RecoveryCommand::kUpdateStart:
            s_Updating = true;
            std::printf("Update Start\n");
            Recovery_Reply(fd, "Update Start Ack");
            // Stored before any image is admitted, so an update cut short leaves this value and
            // not an earlier result.
            UpdateResult_Store(kUpdateResultInProgress);
            Recovery_LedBlink(500);
            break;
        case RecoveryCommand::kUpdateTarget:
            s_Target(fd, params);
            break;
        case RecoveryCommand::kUserfsClear: {
            uint32_t flag = 0;
            if (Recovery_ParseClear(params, &flag) == 0) {
                s_ClearRequested = flag != 0;
                // Decided at the time of the request: a clear sent before "Update Start" is
                // acknowledged but not armed, and a later flag of 0 disarms it.
                s_ClearArmed = s_ClearRequested && s_Updating;
                std::printf("Userfs Clear requested: %u\n", s_ClearRequested ? 1u : 0u);
                Recovery_Reply(fd, "Userfs Clear Ack\n");
            } else {
                std::printf("Invalid Userfs Clear Request\n");
                Recovery_Reply(fd, "Error\n");
            }
            break;
        }
        case RecoveryCommand::kUpdateInfo:
            if (!s_Info(fd, params))
                return;
            break;
        case RecoveryCommand::kUpdateUserFile:
            s_UserFile(fd, params);
            break;
        case RecoveryCommand::kUpdateFinished:
            if (s_Finished(fd))
                return;
            break;
        case RecoveryCommand::kNone:
            std::printf("Unknown command: %s\n", line);
            break;
        }
    }
}

void s_End(int fd)
{
    if (s_Updating) {
        std::printf("Update aborted without 'Update Finished' message\n");
        s_Result |= kUpdateResultLink;
    }
    Recovery_LedSteady();
    std::printf("Update completed.\n");
    close(fd);
    std::printf("Resetting update_flg to 0\n");
    // Done for failed updates as well, unlike the steps after the result check.
    s_EnvWrite("update_flg", "0");
    UpdateResult_Store(s_Result);
    std::printf("Set update_result to 0x%08X\n", s_Result);
    // A failed update stays here for good with a fast blink: no bank switch, no version record and
    // no power-off follow.
    if (s_Result != 0) {
        Recovery_LedBlink(100);
        for (;;)
            s_SleepMs(100);
    }
    // The A/B scheme's commit point: the Linux volumes went into the bank
    // that is not booted; only this switch, reached when the update ended
    // without a failure (every volume's verdict held), makes it the one that boots.
    if (s_Plan.mask & kTargetVolumes) {
        // The bank is A or B here, because Recovery_Session returns early when none was chosen;
        // the tool needs it as a string.
        const char bank[2] = {s_Plan.bank, '\0'};
        if (s_EnvWrite("main_boot_bank", bank))
            std::printf("Switching main_boot_bank to %c\n", s_Plan.bank);
        else
            std::printf("Failed to switch main_boot_bank to %c ( env write error )\n", s_Plan.bank);
    }
    // A pair skipped for having the same version has lost its mask bits, so its record is not
    // rewritten; an empty new version is not recorded either.
    if ((s_Plan.mask & kTargetFsblPair) && s_NewBoot1[0]) {
        if (s_EnvWrite("fsbl_version", s_NewBoot1))
            std::printf("Set fsbl_version to %s\n", s_NewBoot1);
        else
            std::printf("Failed to set fsbl_version to %s ( env write error )\n", s_NewBoot1);
    }
    if ((s_Plan.mask & kTargetFipPair) && s_NewBoot2[0]) {
        if (s_EnvWrite("fip_version", s_NewBoot2))
            std::printf("Set fip_version to %s\n", s_NewBoot2);
        else
            std::printf("Failed to set fip_version to %s ( env write error )\n", s_NewBoot2);
    }
    if (s_Plan.mask & kTargetFipPair) {
        // All three changes go into s_Fwu first, so one write carries the new index together with
        // its accepted state.
        const uint32_t target = static_cast<uint32_t>(s_Plan.fipTarget);
        FWU_METADATA_ActiveIndexSet(s_Fwu, target);
        FWU_METADATA_BankStateSet(s_Fwu, target, kFwuBankAccepted);
        FWU_METADATA_AcceptedSet(s_Fwu, target, 1);
        if (FWU_METADATA_Write(s_Fwu) != 0) {
            std::printf("FWU_METADATA_Write: Failed\n");
            // This failure comes after the result check, so the result is stored a second time and
            // the power-off still follows.
            s_Result |= kUpdateResultFipPair;
            UpdateResult_Store(s_Result);
        } else {
            std::printf("FIP Active index is set to %d\n", s_Plan.fipTarget);
        }
        FWU_METADATA_Dump(s_Fwu);
    }
    Recovery_LedOn();
    const char* argv[] = {"poweroff", nullptr};
    BoardTool_Run(argv);
}
}  // namespace

void Recovery_Session(void)
{
    Recovery_LedBlink(1000);
    s_Result = 0;
    s_ChooseBank();
    // This return and the next two skip s_Serve and s_End, so no image is received and no bank is
    // switched.
    if (!s_Plan.bank) {
        s_Result |= kUpdateResultNoBank;
        return;
    }
    if (FWU_METADATA_Read(s_Fwu) != 0) {
        std::printf("FWU Metadata corrupted on both sides!\n");
    } else {
        FWU_METADATA_Dump(s_Fwu);
        // Takes the other of two banks: active 0 gives (0 + 1) % 2 = 1, active 1 gives 0.
        s_Plan.fipTarget = static_cast<int>((FWU_METADATA_ActiveIndexGet(s_Fwu) + 1) % 2);
        std::printf("Update Target Bank FIP: %c\n", s_Plan.fipTarget == 0 ? 'A' : 'B');
    }
    // The calculation above gives only 0 or 1, so 2 means that no usable metadata was read.
    if (s_Plan.fipTarget == 2) {
        s_Result |= kUpdateResultFwuMetadata;
        return;
    }
    const int fd = Recovery_OpenTty("/dev/ttyGS0");
    if (fd < 0) {
        s_Result |= kUpdateResultLink;
        return;
    }
    // s_End follows every way out of s_Serve, so a lost link is recorded too and the tty is
    // closed.
    s_Serve(fd);
    s_End(fd);
}
