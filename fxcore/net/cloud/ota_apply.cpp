/*
 * Applies a firmware image to flash while it is still arriving, so the whole image is never held
 * in memory. OtaApply_Start picks the inactive banks, OtaApply_Feed drives a state machine over
 * chunks of any size, and OtaApply_Finish switches banks once the download has been judged. Banked
 * entries are piped straight into the inactive bank and read back, while TF-A and user files go to
 * staging and reach their real places only in Finish. All progress sits in one file-wide State, so
 * one update runs at a time and the calls must come in the order Start, Feed, Finish. A failure
 * moves the machine to kFailed, where more data is refused until a reset or a new Start.
 */
#include "fxcore/net/cloud/ota_apply.h"

#include "common/crc32.h"
#include "common/flash_stage.h"
#include "common/formats/le_bytes.h"
#include "common/fwu_metadata.h"
#include "common/update_result.h"
#include "common/userfs_path.h"
#include "fxcore/core/base/system_state.h"
#include "fxcore/net/cloud/kimg_table.h"
#include "fxcore/net/cloud/lu_cloud_ota.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"
#include "platform/board/board_tool.h"
#include "platform/board/fd_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// An image moves from kHeader to kEntry for piped, staged or skipped entries, or to kUfsHead for
// userfs, which then alternates kUfsRecord and kUfsData for its files. kDone is reached only after
// the last entry in the table has closed cleanly.
enum : int { kIdle = 0, kHeader, kEntry, kUfsHead, kUfsRecord, kUfsData, kDone, kFailed };
enum : int { kTfa = kKimgTfa, kFip = kKimgFip, kBootfs = kKimgBootfs, kRootfs = kKimgRootfs, kUserfs = kKimgUserfs };
// A userfs record is 264 bytes: 256 for the path, 4 for the size and 4 for the CRC. Of the 16 head
// bytes only the first 8 are used, the magic and the file count.
constexpr std::size_t kKimgSize = kKimgHeaderSize, kUfsHeadSize = 16, kUfsRecordSize = 264, kCopySize = 64 * 1024;

// A user file that passed its CRC and waits for Finish to move it from staging to target. Until
// then the staging path must be unlinked if the update is dropped.
struct StagedFile {
    std::string staging, target;
};

// Everything that belongs to one update. s_ResetState rebuilds it from these initializers, so a
// new field needs a default here, and one that owns a resource also needs its release there.
struct State {
    int state = kIdle;
    uint8_t header[kKimgSize] = {};
    std::size_t header_fill = 0;
    KimgEntry entries[8] = {};
    int count = 0, index = 0;
    char linux_target = 0;  // 'A', 'B' or 0 unknown
    // 2 means no bank is known yet. s_CheckTable refuses a FIP entry without valid metadata, so
    // s_OpenEntry sees only 0 or 1 when it picks the FIP partitions.
    uint32_t fip_target = 2;
    // Kept for the whole update because Finish hands the same block back to activate the new FIP
    // bank.
    uint8_t metadata[kFwuMetadataSize] = {};
    bool metadata_valid = false;
    char fsbl[32] = {}, fip[32] = {};
    bool skip_tfa = false, skip_fip = false;
    // current entry
    char primary[16] = {}, secondary[16] = {};
    BoardPipe pipe1, pipe2;
    // Bytes taken from the current entry and the CRC-32 over them. They count received bytes,
    // written or not, so a skipped entry still ends at the right place.
    uint32_t consumed = 0, crc = 0;
    bool staged = false;  // the TF-A entry goes to the stage
    FlashStage tfa;
    bool tfa_ready = false;
    // written_mask holds 1 << type for each entry that was written and read back correctly, and
    // decides what Finish activates. result is the word given to UpdateResult_Store at the end.
    uint32_t written_mask = 0, result = 0;
    // Set just before the first erase or volume update, and tells s_MarkPartial whether the
    // inactive bank may have changed.
    bool flash_started = false;
    // userfs
    uint8_t ufs_head[kUfsHeadSize] = {};
    std::size_t ufs_head_fill = 0;
    uint32_t ufs_count = 0, ufs_index = 0;
    uint8_t ufs_record[kUfsRecordSize] = {};
    std::size_t ufs_record_fill = 0;
    uint64_t ufs_left = 0;  // bytes of the userfs entry not yet taken
    std::string ufs_target, ufs_staging;
    uint32_t ufs_size = 0, ufs_expected = 0, ufs_written = 0, ufs_crc = 0;
    // -1 while a file is in progress means its bytes are being dropped, because its path was
    // refused or a write failed.
    int ufs_fd = -1;
    uint32_t ufs_ok = 0, ufs_failed = 0;
    std::vector<StagedFile> ufs_staged;
};

State s;
// The callbacks live outside State so that s_ResetState does not lose them between updates.
OtaApplyResultCb s_ResultCb = nullptr;
void* s_ResultCookie = nullptr;
OtaApplyProgressCb s_ProgressCb = nullptr;
void* s_ProgressCookie = nullptr;
// Read buffer for s_CrcOf, kept off the stack because of its 64 KiB. Being shared, it rules out
// two CRC runs at once.
uint8_t s_Copy[kCopySize];

// Drops the file in progress along with its staging copy. A file that passed has its ufs_staging
// cleared first by s_UserFileDone, so this does not delete it.
void s_CloseUserFile()
{
    if (s.ufs_fd >= 0)
        close(s.ufs_fd);
    s.ufs_fd = -1;
    if (!s.ufs_staging.empty())
        unlink(s.ufs_staging.c_str());
    s.ufs_staging.clear();
}

void s_RemoveStaged()
{
    s_CloseUserFile();
    for (const StagedFile& f : s.ufs_staged)
        unlink(f.staging.c_str());
    s.ufs_staged.clear();
}

void s_ClosePipes()
{
    if (s.pipe1.pid >= 0 || s.pipe1.fd >= 0)
        BoardTool_ClosePipe(&s.pipe1);
    if (s.pipe2.pid >= 0 || s.pipe2.fd >= 0)
        BoardTool_ClosePipe(&s.pipe2);
}

// Releases pipes, staged files and the TF-A stage before rebuilding State in place. The order
// matters: after the rebuild the descriptors and staging paths are forgotten and could no longer
// be closed or unlinked.
void s_ResetState()
{
    s_ClosePipes();
    s_RemoveStaged();
    FlashStage_Close(&s.tfa);
    s.~State();
    new (&s) State();
}

// Stops the writers at once but leaves the staged files, written_mask and index alone.
// s_FailFinish still needs the last two to work out which parts of flash were touched.
int s_Fail()
{
    s_ClosePipes();
    s.state = kFailed;
    return -1;
}

// "/dev/NAME" as one shell word, mapped to the board.
std::string s_DevWord(const char* name)
{
    char dev[64], word[1200];
    std::snprintf(dev, sizeof dev, "/dev/%s", name);
    return BoardShell_Path(dev, word, sizeof word) == 0 ? word : "";
}

// NAND must be erased before it is programmed, so the whole partition is erased first; a block
// count of 0 means up to the end. The -p option pads the last page, which is why s_VerifyDevice
// checks only the image's own size.
int s_OpenMtdPipe(const char* name, BoardPipe* pipe)
{
    std::string dev = s_DevWord(name);
    if (dev.empty())
        return -1;
    std::string cmd = "flash_erase " + dev + " 0 0 > /dev/null 2>&1";
    BoardShell_Run(cmd.c_str());
    cmd = "nandwrite -p " + dev + " - > /dev/null 2>&1";
    return BoardShell_OpenPipe(cmd.c_str(), pipe);
}

// CRC-32 of the next size bytes of fd, read in 64 KiB pieces. False when they cannot be read.
bool s_CrcOf(int fd, uint32_t size, uint32_t* crc)
{
    uint32_t c = 0, left = size;
    while (left > 0) {
        // The read is capped at what is left, so bytes behind the image do not enter the CRC. For
        // 100000 bytes the requests are at most 65536 and then, after a full read, 34464.
        ssize_t r = read(fd, s_Copy, left < kCopySize ? left : kCopySize);
        if (r < 0 && errno == EINTR)
            continue;
        // End of file before size bytes counts as a failure too, so a short file cannot pass.
        if (r <= 0)
            return false;
        c = Crc32_Update(c, s_Copy, static_cast<std::size_t>(r));
        left -= static_cast<uint32_t>(r);
    }
    *crc = c;
    return true;
}

// CRC-32 of the first size bytes of a device, against expected. 0 or -1.
int s_VerifyDevice(const char* name, uint32_t size, uint32_t expected)
{
    char dev[64];
    std::snprintf(dev, sizeof dev, "/dev/%s", name);
    uint32_t crc = 0;
    // Raw MTD partitions go through FlashStage_MtdCrc, with -1 meaning the open failed and other
    // non-zero codes a read error. UBI volumes are read below as plain files.
    if (std::strncmp(name, "mtd", 3) == 0) {
        int rc = FlashStage_MtdCrc(dev, size, &crc);
        if (rc == -1) {
            std::printf("[OtaApply] CRC32 verify: cannot open %s\n", name);
            return -1;
        }
        if (rc != 0) {
            std::printf("[OtaApply] CRC32 verify: read failed on %s\n", name);
            return -1;
        }
    } else {
        BoardPath real(dev);
        int fd = real.ok() ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd < 0) {
            std::printf("[OtaApply] CRC32 verify: cannot open %s\n", name);
            return -1;
        }
        const bool read_ok = s_CrcOf(fd, size, &crc);
        close(fd);
        if (!read_ok) {
            std::printf("[OtaApply] CRC32 verify: read failed on %s\n", name);
            return -1;
        }
    }
    if (crc != expected) {
        std::printf("[OtaApply] CRC32 mismatch on %s: calc=0x%08X, expected=0x%08X\n", name, crc, expected);
        return -1;
    }
    std::printf("[OtaApply] CRC32 OK on %s: 0x%08X\n", name, crc);
    return 0;
}

// Prepares the writers for entries[index]. Only userfs sets the state here; for the other types
// the caller sets kEntry after success. A skipped entry leaves primary empty and no pipe open, so
// Feed counts its bytes and drops them.
int s_OpenEntry()
{
    const KimgEntry& e = s.entries[s.index];
    s.primary[0] = s.secondary[0] = '\0';
    s.consumed = 0;
    s.crc = 0;
    s.staged = false;
    switch (e.type) {
    case kTfa:
        if (s.skip_tfa) {
            std::printf("[OtaApply] Skip write: %s (same version)\n", "tf-a");
            return 0;
        }
        // Not banked: the boot ROM's copies are written only after the verdict.
        if (FlashStage_Open(&s.tfa) != 0) {
            std::printf("[OtaApply] TF-A staging failed\n");
            return -1;
        }
        s.staged = true;
        std::printf("[OtaApply] Write start: tf-a -> staging (%u bytes; mtd0 + mtd1 once verified)\n", e.size);
        return 0;
    case kFip:
        if (s.skip_fip) {
            std::printf("[OtaApply] Skip write: %s (same version)\n", "fip");
            return 0;
        }
        // FIP has two copies per bank: mtd4 and mtd5 for bank 0, mtd6 and mtd7 for bank 1. Both
        // copies get the same stream.
        std::snprintf(s.primary, sizeof s.primary, "%s", s.fip_target == 1 ? "mtd6" : "mtd4");
        std::snprintf(s.secondary, sizeof s.secondary, "%s", s.fip_target == 1 ? "mtd7" : "mtd5");
        break;
    case kBootfs:
        std::snprintf(s.primary, sizeof s.primary, "%s", s.linux_target == 'A' ? "ubi0_2" : "ubi0_4");
        break;
    case kRootfs:
        std::snprintf(s.primary, sizeof s.primary, "%s", s.linux_target == 'A' ? "ubi0_3" : "ubi0_5");
        break;
    case kUserfs:
        std::printf("[OtaApply] Write start: userfs (%u bytes)\n", e.size);
        s.ufs_head_fill = 0;
        s.ufs_left = e.size;
        s.state = kUfsHead;
        return 0;
    default:
        return -1;
    }
    std::printf("[OtaApply] Write start: %s -> %s%s%s (%u bytes)\n", KimgTable_Name(e.type), s.primary,
                s.secondary[0] ? " + " : "", s.secondary, e.size);
    // Set before the pipes are opened, because s_OpenMtdPipe already erases. If opening then
    // fails, the bank must still be recorded as touched.
    s.flash_started = true;
    int rc;
    // The names in use start with either "ubi" or "mtd", so the first letter picks the tool.
    // ubiupdatevol reads from a pipe here and cannot learn the length from it, hence the explicit
    // -s.
    if (s.primary[0] == 'u') {
        std::string cmd = "ubiupdatevol " + s_DevWord(s.primary) + " -s " + std::to_string(e.size) + " -";
        rc = BoardShell_OpenPipe(cmd.c_str(), &s.pipe1);
    } else {
        rc = s_OpenMtdPipe(s.primary, &s.pipe1);
        if (rc == 0)
            rc = s_OpenMtdPipe(s.secondary, &s.pipe2);
    }
    if (rc != 0) {
        std::printf("[OtaApply] popen failed for %s\n", KimgTable_Name(e.type));
        s_ClosePipes();
        return -1;
    }
    return 0;
}

// The current entry is complete: close and verify its writers, open the next.
int s_NextEntry()
{
    const KimgEntry& e = s.entries[s.index];
    if (e.type == kUserfs) {
        std::printf("[OtaApply] userfs done: %u OK, %u failed\n", s.ufs_ok, s.ufs_failed);
    } else if (s.staged) {
        // Compares what the stage recorded with what Feed received. tfa_ready is set only on a
        // match, and without it Finish leaves mtd0 and mtd1 alone.
        if (s.tfa.crc != s.crc || s.tfa.size != e.size) {
            std::printf("[OtaApply] TF-A staging failed\n");
            return -1;
        }
        s.tfa_ready = true;
        std::printf("[OtaApply] Write done: %s (staged)\n", "tf-a");
    } else if (s.primary[0]) {
        int st1 = BoardTool_ClosePipe(&s.pipe1);
        if (st1 != 0) {
            std::printf("[OtaApply] write pipe1 failed (%s)\n", s.primary);
            if (s.pipe2.pid >= 0 && BoardTool_ClosePipe(&s.pipe2) != 0)
                std::printf("[OtaApply] write pipe2 failed (%s)\n", s.secondary);
            return -1;
        }
        if (s.pipe2.pid >= 0 && BoardTool_ClosePipe(&s.pipe2) != 0) {
            std::printf("[OtaApply] write pipe2 failed (%s)\n", s.secondary);
            return -1;
        }
        if (s_VerifyDevice(s.primary, e.size, s.crc) != 0)
            return -1;
        if (s.secondary[0] && s_VerifyDevice(s.secondary, e.size, s.crc) != 0)
            return -1;
        // Set only after each copy has been verified, so a FIP with one bad mirror is not
        // activated.
        s.written_mask |= 1u << e.type;
        std::printf("[OtaApply] Write done: %s\n", KimgTable_Name(e.type));
    }
    s.primary[0] = s.secondary[0] = '\0';
    s.staged = false;
    if (++s.index >= s.count) {
        s.state = kDone;
        return 0;
    }
    if (s_OpenEntry() != 0)
        return -1;
    // s_OpenEntry has already moved a userfs entry to kUfsHead, which must not be overwritten.
    if (s.entries[s.index].type != kUserfs)
        s.state = kEntry;
    return 0;
}

// The table is complete: check it, then open the first entry.
int s_CheckTable(std::size_t body_size)
{
    KimgTable table;
    if (KimgTable_Read(s.header, body_size, &table) != 0)
        return -1;
    std::copy(table.entries, table.entries + table.count, s.entries);
    s.count = table.count;
    const uint32_t seen = table.types;
    const int count = table.count;
    if ((seen & ((1u << kBootfs) | (1u << kRootfs))) && !s.linux_target) {
        std::printf("[OtaApply] Linux bank unknown (main_boot_bank)\n");
        return -1;
    }
    if ((seen & (1u << kFip)) && !s.metadata_valid) {
        std::printf("[OtaApply] FWU metadata invalid (FIP update not possible)\n");
        return -1;
    }
    // TF-A is written to mtd0 only in Finish, after the other entries are already in flash. An
    // image too big for it is therefore refused now rather than then.
    for (int i = 0; i < count; ++i) {
        if (s.entries[i].type == kTfa && !s.skip_tfa) {
            uint64_t room = FlashStage_MtdSize("/dev/mtd0");
            if (s.entries[i].size > room) {
                std::printf("[OtaApply] KIMG tf-a does not fit mtd0 (%u > %llu bytes)\n", s.entries[i].size,
                            static_cast<unsigned long long>(room));
                return -1;
            }
        }
    }
    s.index = 0;
    if (s_OpenEntry() != 0)
        return -1;
    if (s.entries[0].type != kUserfs)
        s.state = kEntry;
    return 0;
}

// The record is complete: pick and prepare the file's target.
void s_OpenUserFile()
{
    // The path field may fill all 256 bytes, so it is terminated by force before being used as a
    // string.
    s.ufs_record[255] = '\0';
    const char* path = reinterpret_cast<const char*>(s.ufs_record);
    s.ufs_size = LeBytes_Get32(s.ufs_record + 256);
    s.ufs_expected = LeBytes_Get32(s.ufs_record + 260);
    s.ufs_written = 0;
    s.ufs_crc = 0;
    s.ufs_fd = -1;
    s.ufs_staging.clear();
    s.ufs_target = std::string("/usr/local/") + path;
    // Refuses two dots anywhere in the path, so a name such as "a..b" is turned down as well as a
    // parent directory.
    if (std::strstr(path, "..")) {
        std::printf("[OtaApply] userfs: invalid path: %s\n", path);
        return;
    }
    char resolved[1100];
    UserfsPathStatus st = UserfsPath_PrepareDir(s.ufs_target.c_str(), resolved, sizeof resolved);
    if (st == UserfsPathStatus::kOutOfScope) {
        std::printf("[OtaApply] userfs: target path out of scope: %s -> %s\n", path, resolved);
        return;
    }
    if (st != UserfsPathStatus::kOk) {
        std::printf("[OtaApply] userfs: target directory does not exist: %s\n", s.ufs_target.c_str());
        return;
    }
    char staging[1200];
    s.ufs_fd = UserfsPath_OpenStaging(s.ufs_target.c_str(), staging, sizeof staging);
    if (s.ufs_fd < 0) {
        std::printf("[OtaApply] userfs: failed to open: %s\n", s.ufs_target.c_str());
        return;
    }
    s.ufs_staging = staging;
    std::printf("[OtaApply] userfs[%u/%u]: %s (%u bytes)\n", s.ufs_index + 1, s.ufs_count, s.ufs_target.c_str(),
                s.ufs_size);
}

// CRC-32 of a whole staged file, read back. 0, or -1 after its line.
int s_VerifyUserFile()
{
    int fd = open(s.ufs_staging.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::printf("[OtaApply] userfs: CRC32 verify: cannot open %s\n", s.ufs_target.c_str());
        return -1;
    }
    uint32_t crc = 0;
    const bool read_ok = s_CrcOf(fd, s.ufs_size, &crc);
    close(fd);
    if (!read_ok) {
        std::printf("[OtaApply] userfs: CRC32 verify: read failed on %s\n", s.ufs_target.c_str());
        return -1;
    }
    if (crc != s.ufs_expected) {
        std::printf("[OtaApply] userfs: CRC32 mismatch on %s: calc=0x%08X, expected=0x%08X\n", s.ufs_target.c_str(),
                    crc, s.ufs_expected);
        return -1;
    }
    return 0;
}

// The current file's bytes are all in: judge it, then the next record or entry.
int s_UserFileDone()
{
    bool ok = false;
    if (s.ufs_fd >= 0) {
        close(s.ufs_fd);
        s.ufs_fd = -1;
        if (s.ufs_crc != s.ufs_expected)
            std::printf("[OtaApply] userfs: CRC32 mismatch on %s: calc=0x%08X, expected=0x%08X\n",
                        s.ufs_target.c_str(), s.ufs_crc, s.ufs_expected);
        else
            ok = s_VerifyUserFile() == 0;
        if (ok) {
            std::printf("[OtaApply] userfs: %s OK\n", s.ufs_target.c_str());
            s.ufs_staged.push_back({s.ufs_staging, s.ufs_target});
            // The staged list now owns the path. Clearing it keeps s_CloseUserFile from unlinking
            // a good file.
            s.ufs_staging.clear();
            ++s.ufs_ok;
        } else {
            std::printf("[OtaApply] userfs: %s FAILED\n", s.ufs_target.c_str());
        }
    }
    if (!ok) {
        s_CloseUserFile();
        ++s.ufs_failed;
    }
    if (++s.ufs_index < s.ufs_count) {
        s.ufs_record_fill = 0;
        s.state = kUfsRecord;
        return 0;
    }
    if (s.ufs_left != 0) {
        std::printf("[OtaApply] userfs: file list ends before the entry (%llu bytes left)\n",
                    static_cast<unsigned long long>(s.ufs_left));
        return -1;
    }
    return s_NextEntry();
}

// Bytes of the userfs entry: the list head, records and file data.
int s_FeedUserfs(const uint8_t*& p, std::size_t& n)
{
    if (s.state == kUfsHead || s.state == kUfsRecord) {
        uint8_t* buf = s.state == kUfsHead ? s.ufs_head : s.ufs_record;
        std::size_t& fill = s.state == kUfsHead ? s.ufs_head_fill : s.ufs_record_fill;
        const std::size_t want = s.state == kUfsHead ? kUfsHeadSize : kUfsRecordSize;
        std::size_t take = std::min(n, want - fill);
        // Keeps the list inside its entry; otherwise the head or a record would swallow the start
        // of the next one.
        if (take > s.ufs_left) {
            std::printf("[OtaApply] userfs: file list runs past the entry\n");
            return -1;
        }
        std::memcpy(buf + fill, p, take);
        fill += take;
        p += take;
        n -= take;
        s.ufs_left -= take;
        if (fill < want)
            return 0;
        if (s.state == kUfsHead) {
            const uint32_t size = s.entries[s.index].size;
            if (std::memcmp(s.ufs_head, "UFS1", 4) != 0) {
                std::printf("[OtaApply] userfs: UFS1 magic mismatch\n");
                return -1;
            }
            s.ufs_count = LeBytes_Get32(s.ufs_head + 4);
            // The product is formed in 64 bits. In 32 bits a count of 0x20000000 times 264 would
            // wrap to 0 and pass the check.
            if (kUfsHeadSize + static_cast<uint64_t>(s.ufs_count) * kUfsRecordSize > size) {
                std::printf("[OtaApply] userfs: file_count too large for entry size\n");
                return -1;
            }
            s.ufs_index = 0;
            if (s.ufs_count == 0) {
                if (s.ufs_left != 0) {
                    std::printf("[OtaApply] userfs: file list ends before the entry (%llu bytes left)\n",
                                static_cast<unsigned long long>(s.ufs_left));
                    return -1;
                }
                return s_NextEntry();
            }
            s.ufs_record_fill = 0;
            s.state = kUfsRecord;
            return 0;
        }
        s_OpenUserFile();
        // This bound also covers the data state, where ufs_left is reduced without another check.
        if (s.ufs_size > s.ufs_left) {
            std::printf("[OtaApply] userfs: file data runs past the entry\n");
            s_CloseUserFile();
            return -1;
        }
        s.state = kUfsData;
        // An empty file gets no data bytes, so nothing later would finish it; it is closed right
        // here.
        return s.ufs_size == 0 ? s_UserFileDone() : 0;
    }
    // kUfsData
    std::size_t take = std::min<std::size_t>(n, s.ufs_size - s.ufs_written);
    // After a failed write the file is dropped, but its bytes are still counted so that the next
    // record starts at the right offset.
    if (s.ufs_fd >= 0 && !FdIo_WriteAll(s.ufs_fd, p, take)) {
        std::printf("[OtaApply] userfs: write failed: %s\n", s.ufs_target.c_str());
        s_CloseUserFile();
    }
    s.ufs_crc = Crc32_Update(s.ufs_crc, p, take);
    s.ufs_written += static_cast<uint32_t>(take);
    s.ufs_left -= take;
    p += take;
    n -= take;
    return s.ufs_written == s.ufs_size ? s_UserFileDone() : 0;
}

// Records which parts of the inactive bank are no longer intact. If FIP was finished and rootfs
// was being written, the word holds 1 << kFip and 1 << kRootfs. With before_table_end false, only
// the finished entries count.
void s_MarkPartial(bool before_table_end)
{
    if (!s.flash_started)
        return;
    s.result |= s.written_mask;
    if (before_table_end && s.index < s.count) {
        const int type = s.entries[s.index].type;
        if (type != kTfa)  // a staged TF-A touched no flash
            s.result |= 1u << type;
    }
    if (s.result == 0)
        s.result = 1;
    std::printf("[OtaApply] Inactive bank partially written. Scheduling mirror repair at next boot "
                "(update_result=0x%08X)\n",
                s.result);
    UpdateResult_Store(s.result);
}

// Shared end of failed updates. s_MarkPartial reads index, written_mask and flash_started, so it
// must run before the reset.
void s_FailFinish(int result)
{
    std::printf("[OtaApply] OTA failed (result=%d). Nothing activated.\n", result);
    s_RemoveStaged();
    s_MarkPartial(s.state != kDone);
    s_ResetState();
    if (s_ResultCb)
        s_ResultCb(0, nullptr, s_ResultCookie);
}

// An activation step failed: record the word, tell the service, end.
void s_AbortActivation(const char* version)
{
    UpdateResult_Store(s.result);
    LuCloudApi_SetOtaProgress(100, "failed");
    s_ResetState();
    if (s_ResultCb)
        s_ResultCb(0, version, s_ResultCookie);
}

int s_SetEnv(const char* name, const char* value)
{
    const char* argv[] = {"fw_setenv", name, value, nullptr};
    return BoardTool_Run(argv);
}

// This and the next two functions adapt the public calls to the downloader's callback types. The
// cookie is ignored, since the state is file-wide.
int s_StartCb(std::size_t body_size, const char* version, void*)
{
    return OtaApply_Start(body_size, version);
}

int s_FeedCb(const unsigned char* data, std::size_t length, std::size_t offset, std::size_t body_size,
             std::size_t* next_block, void*)
{
    return OtaApply_Feed(data, length, offset, body_size, next_block);
}

void s_FinishCb(int result, const char* version, void*)
{
    OtaApply_Finish(result, version);
}
}  // namespace

int OtaApply_Init(void)
{
    // A writer tool that exits early must fail the write, not end fxcore.
    std::signal(SIGPIPE, SIG_IGN);
    s_ResetState();
    LuCloudOta_SetApplyCallbacks(s_FeedCb, s_FinishCb, kKimgSize, nullptr);
    LuCloudOta_SetStartCallback(s_StartCb);
    std::printf("[OtaApply] Initialized (streaming KIMG apply)\n");
    return 0;
}

void OtaApply_SetResultCallback(OtaApplyResultCb cb, void* cookie)
{
    s_ResultCb = cb;
    s_ResultCookie = cookie;
}

void OtaApply_SetProgressCallback(OtaApplyProgressCb cb, void* cookie)
{
    s_ProgressCb = cb;
    s_ProgressCookie = cookie;
}

void OtaApply_Reset(void)
{
    s_ResetState();
}

int OtaApply_State(void)
{
    return s.state;
}

// Returns 0 even when the boot bank or the metadata cannot be read. That only leaves the target
// unknown, and s_CheckTable refuses the image later if it holds an entry that needs it.
int OtaApply_Start(std::size_t body_size, const char* version)
{
    std::printf("[OtaApply] OTA start: body=%zu bytes, version=%s\n", body_size, version ? version : "?");
    // Stored before any work starts; a completed Finish replaces it with the final word.
    UpdateResult_Store(kUpdateResultInProgress);
    s_ResetState();

    char bank[16] = {};
    int status = 0;
    const char* argv[] = {"fw_printenv", "-n", "main_boot_bank", nullptr};
    int got = BoardTool_ReadLine(argv, bank, sizeof bank, &status);
    if (status != 0) {
        std::printf("[OtaApply] fw_printenv failed\n");
    } else if (got > 0) {
        // The target is the bank that is not booted, so the running system is not overwritten.
        if (bank[0] == 'A')
            s.linux_target = 'B';
        else if (bank[0] == 'B')
            s.linux_target = 'A';
        else
            std::printf("[OtaApply] Invalid main_boot_bank value: %s\n", bank);
    }
    std::printf("[OtaApply] Target Bank Linux: %c\n", s.linux_target ? s.linux_target : '?');

    if (FWU_METADATA_Read(s.metadata) != 0) {
        std::printf("[OtaApply] FWU Metadata corrupted on both sides!\n");
    } else {
        s.metadata_valid = true;
        // Picks the other of two banks: active 0 gives (0 + 1) & 1 = 1, active 1 gives 2 & 1 = 0.
        s.fip_target = (FWU_METADATA_ActiveIndexGet(s.metadata) + 1) & 1;
        std::printf("[OtaApply] Target Bank FIP: %c\n", 'A' + static_cast<int>(s.fip_target));
    }

    // Splits the version at underscores: "100_205_9" gives FSBL "100" and FIP "205", and the rest
    // is ignored. Without an underscore FIP stays empty, so it is not skipped. The cut to 31
    // characters fits the 32-byte fields.
    const std::string text = version ? version : "";
    std::size_t u1 = text.find('_');
    std::string fsbl = text.substr(0, u1).substr(0, 31), fip;
    if (u1 != std::string::npos) {
        std::size_t u2 = text.find('_', u1 + 1);
        fip = text.substr(u1 + 1, u2 == std::string::npos ? std::string::npos : u2 - u1 - 1).substr(0, 31);
    }
    std::snprintf(s.fsbl, sizeof s.fsbl, "%s", fsbl.c_str());
    std::snprintf(s.fip, sizeof s.fip, "%s", fip.c_str());
    const char* cur_fsbl = System_GetVersion(0);
    const char* cur_fip = System_GetVersion(1);
    std::printf("[OtaApply] Header version: fw_version_str=%s -> FSBL=%s FIP=%s\n", text.c_str(), s.fsbl, s.fip);
    std::printf("[OtaApply] Current version: FSBL=%s FIP=%s\n", cur_fsbl, cur_fip);
    // The image's version carries no dots, so they are removed from the running one before
    // comparing: "1.0.0" becomes "100". The 31-character limit matches the cut made above.
    auto undotted = [](const char* v) {
        std::string out;
        for (const char* c = v; *c && out.size() < 31; ++c)
            if (*c != '.')
                out += *c;
        return out;
    };
    if (s.fsbl[0] && undotted(cur_fsbl) == s.fsbl) {
        s.skip_tfa = true;
        std::printf("[OtaApply] Skip tf-a (same version: %s)\n", cur_fsbl);
    }
    if (s.fip[0] && undotted(cur_fip) == s.fip) {
        s.skip_fip = true;
        std::printf("[OtaApply] Skip fip (same version: %s)\n", cur_fip);
    }
    s.state = kHeader;
    return 0;
}

// Consumes the whole chunk, however it is split: one chunk may end the header, fill an entry and
// begin the next. Null data counts as zero bytes. On failure it returns -1 and leaves *wanted
// untouched.
int OtaApply_Feed(const uint8_t* data, std::size_t length, std::size_t offset, std::size_t body_size,
                  std::size_t* wanted)
{
    if (s_ProgressCb)
        s_ProgressCb(offset, body_size, s_ProgressCookie);
    const uint8_t* p = data;
    std::size_t n = data ? length : 0;
    while (n > 0) {
        switch (s.state) {
        case kHeader: {
            std::size_t take = std::min(n, kKimgSize - s.header_fill);
            std::memcpy(s.header + s.header_fill, p, take);
            s.header_fill += take;
            p += take;
            n -= take;
            // The entry table can be judged only when the header is complete. s_CheckTable also
            // opens the first entry, so the rest of this chunk already goes to its writers.
            if (s.header_fill == kKimgSize && s_CheckTable(body_size) != 0)
                return s_Fail();
            break;
        }
        case kEntry: {
            const KimgEntry& e = s.entries[s.index];
            std::size_t take = std::min<std::size_t>(n, e.size - s.consumed);
            if (s.staged) {
                if (FlashStage_Write(&s.tfa, p, take) != 0) {
                    std::printf("[OtaApply] write failed (%s)\n", "staging");
                    return s_Fail();
                }
            } else {
                if (s.pipe1.fd >= 0 && !BoardTool_WritePipe(&s.pipe1, p, take)) {
                    std::printf("[OtaApply] write failed (%s)\n", s.primary);
                    return s_Fail();
                }
                if (s.pipe2.fd >= 0 && !BoardTool_WritePipe(&s.pipe2, p, take)) {
                    std::printf("[OtaApply] write failed (%s)\n", s.secondary);
                    return s_Fail();
                }
            }
            s.crc = Crc32_Update(s.crc, p, take);
            s.consumed += static_cast<uint32_t>(take);
            p += take;
            n -= take;
            // s_NextEntry verifies the finished entry before the loop hands out more bytes, so the
            // next one is not started on top of a bad write.
            if (s.consumed == e.size && s_NextEntry() != 0)
                return s_Fail();
            break;
        }
        case kUfsHead:
        case kUfsRecord:
        case kUfsData:
            if (s_FeedUserfs(p, n) != 0)
                return s_Fail();
            break;
        // Reached in kIdle, kDone and kFailed, so data before Start, after the last entry or after
        // an error is refused.
        default:
            std::printf("[OtaApply] unexpected data after last entry\n");
            return s_Fail();
        }
    }
    // Tells the caller how many bytes complete the header or the current entry. The userfs states
    // and kDone give 0, as no single length applies there.
    if (wanted) {
        if (s.state == kHeader)
            *wanted = kKimgSize - s.header_fill;
        else if (s.state == kEntry)
            *wanted = s.entries[s.index].size - s.consumed;
        else
            *wanted = 0;
    }
    return 0;
}

void OtaApply_Finish(int result, const char* version)
{
    if (result != 0) {
        s_FailFinish(result);
        return;
    }
    // A good verdict is not enough: an image that stopped inside an entry has not been fully
    // written and verified, so nothing may be activated.
    if (s.state != kDone) {
        std::printf("[OtaApply] OTA verify OK but write incomplete (state=%d)\n", s.state);
        s_FailFinish(result);
        return;
    }
    std::printf("[OtaApply] Signature verified. Applying (version=%s)...\n", version ? version : "?");
    LuCloudApi_SetOtaProgress(100, "applying");
    const bool any_files = s.ufs_ok + s.ufs_failed > 0;
    // A file that cannot be moved into place shifts from the OK count to the failed count, and
    // activation goes on without it.
    for (const StagedFile& f : s.ufs_staged) {
        if (UserfsPath_Commit(f.staging.c_str(), f.target.c_str()) != 0) {
            std::printf("[OtaApply] userfs: %s FAILED\n", f.target.c_str());
            unlink(f.staging.c_str());
            --s.ufs_ok;
            ++s.ufs_failed;
        }
    }
    s.ufs_staged.clear();
    if (any_files)
        std::printf("[OtaApply] userfs result: %u OK, %u failed (does not affect OTA result)\n", s.ufs_ok,
                    s.ufs_failed);

    bool tfa_ok = false;
    // mtd1 is written only after mtd0 succeeded, so one of the two copies stays untouched while
    // the other is being replaced. A failure sets a bit in the result word but does not stop the
    // steps below.
    if (s.tfa_ready) {
        const uint32_t size = static_cast<uint32_t>(s.tfa.size);
        uint32_t got = 0;
        std::printf("[OtaApply] Writing TF-A: staging -> %s (%u bytes)\n", "mtd0", size);
        if (FlashStage_WriteMtd(&s.tfa, "/dev/mtd0", &got) != 0) {
            std::printf("[OtaApply] WARNING: TF-A write failed on mtd0 (mtd1 keeps the previous TF-A)\n");
            s.result |= kUpdateResultApplyTfa;
        } else {
            std::printf("[OtaApply] CRC32 OK on %s: 0x%08X\n", "mtd0", got);
            std::printf("[OtaApply] Copying TF-A mirror: %s -> %s (%u bytes)\n", "mtd0", "mtd1", size);
            if (FlashStage_WriteMtd(&s.tfa, "/dev/mtd1", &got) != 0) {
                std::printf("[OtaApply] WARNING: TF-A mirror2 copy failed (mirror1 OK)\n");
                s.result |= kUpdateResultApplyTfa;
            } else {
                std::printf("[OtaApply] CRC32 OK on %s: 0x%08X\n", "mtd1", got);
                tfa_ok = true;
            }
        }
        FlashStage_Close(&s.tfa);
    }

    const bool fip_written = s.written_mask & (1u << kFip);
    if (fip_written) {
        // Done before the Linux bank switch, so if the metadata cannot be written, main_boot_bank
        // still names the old bank.
        if (FWU_METADATA_ActivateBank(s.metadata, s.fip_target) != 0) {
            std::printf("[OtaApply] FWU_METADATA_Write failed. Abort activation.\n");
            s.result |= kUpdateResultApplyFip;
            s_AbortActivation(version);
            return;
        }
        std::printf("[OtaApply] FIP active index -> %c\n", 'A' + static_cast<int>(s.fip_target));
    }
    if (s.written_mask & ((1u << kBootfs) | (1u << kRootfs))) {
        const char bank[2] = {s.linux_target, '\0'};
        if (s_SetEnv("main_boot_bank", bank) != 0) {
            std::printf("[OtaApply] fw_setenv main_boot_bank failed. Abort activation.\n");
            s.result |= kUpdateResultApplyBank;
            s_AbortActivation(version);
            return;
        }
        std::printf("[OtaApply] main_boot_bank -> %c\n", s.linux_target);
    }
    // The version is recorded only when both TF-A copies were written, so it does not get ahead of
    // what is in flash.
    if (tfa_ok && s.fsbl[0]) {
        s_SetEnv("fsbl_version", s.fsbl);
        std::printf("[OtaApply] fsbl_version -> %s\n", s.fsbl);
    }
    if (fip_written && s.fip[0]) {
        s_SetEnv("fip_version", s.fip);
        std::printf("[OtaApply] fip_version -> %s\n", s.fip);
    }
    // Replaces the in-progress word. It is 0 when each step worked, and carries the TF-A bit if a
    // copy failed.
    UpdateResult_Store(s.result);
    const char* sync_argv[] = {"sync", nullptr};
    BoardTool_Run(sync_argv);
    std::printf("[OtaApply] Apply completed. Waiting for user reboot.\n");
    if (s_ResultCb)
        s_ResultCb(1, version, s_ResultCookie);
}
