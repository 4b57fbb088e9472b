// Firmware self-check ("[RomCheck]").
#include "fxcore/core/boot/rom_check.h"

#include "common/crc32.h"
#include "common/fwu_metadata.h"
#include "fxcore/core/boot/mirror.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"
#include "platform/mtd/mtd_dev.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The read size for files and flash, and the largest piece passed to the CRC at once.
constexpr std::size_t kChunk = 128 * 1024;
// One read buffer for every CRC here: a start-up check and a background check never overlap.
alignas(64) uint8_t s_Buf[kChunk];

// The index is the bit number in ng_flags, which RomCheck_Report relies on. The leading blanks
// separate the names when they are printed in a row.
const char* const kFlagNames[8] = {" manifest", " fsbl", " fip", " metadata",
                                   " file_active", " file_inactive", " mount", " bank"};

// Feeds the value with its high byte first, so the checksum does not depend on the machine's byte
// order: 0x12345678 goes in as 12 34 56 78.
uint32_t s_Feed32(uint32_t running, uint32_t value)
{
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Crc32_Update(running, b, 4);
}

// The 32-bit count wraps after about 49.7 days. A difference of two readings stays right across
// one wrap because the subtraction is unsigned.
uint32_t s_MonotonicMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

char s_RunningBank(void)
{
    const char bank = Mirror_GetRunningBank();
    // '?' keeps the bank printable in the log and in the result when it is unknown.
    return bank ? bank : '?';
}

// 1 valid, 0 CRC mismatch, -1 unreadable.
int s_ReadMetadata(const char* device, uint32_t* active)
{
    uint8_t md[kFwuMetadataSize];
    const int valid = FWU_METADATA_ReadDevice(device, md);
    // active is written just for a valid copy, so the caller has to look at the return value
    // first.
    if (valid == 1)
        *active = FWU_METADATA_ActiveIndexGet(md);
    return valid;
}

// "mkdir -p MP && umount MP 2>/dev/null; mount -t ubifs -o ro,bulk_read ubi0:VOL MP"
bool s_Mount(const char* volume, const char* mount_point)
{
    char mp[1100], cmd[3600];
    if (BoardShell_Path(mount_point, mp, sizeof mp) != 0)
        return false;
    // The umount clears a mount left by an earlier run, and its failure is ignored. The mount
    // after the ';' gives the command its status.
    std::snprintf(cmd, sizeof cmd, "mkdir -p %s && umount %s 2>/dev/null; mount -t ubifs -o ro,bulk_read ubi0:%s %s",
                  mp, mp, volume, mp);
    if (BoardShell_Run(cmd) == 0)
        return true;
    std::printf("[RomCheck] mount failed: ubi0:%s -> %s\n", volume, mount_point);
    return false;
}

// Errors are dropped on purpose: RomCheck_Run also calls this for mount points whose mount failed.
void s_Umount(const char* mount_point)
{
    char mp[1100], cmd[1200];
    if (BoardShell_Path(mount_point, mp, sizeof mp) != 0)
        return;
    std::snprintf(cmd, sizeof cmd, "umount %s 2>/dev/null", mp);
    BoardShell_Run(cmd);
}

// The instrument path of an entry's file on one side: "/boot/..." under boot_dir,
// anything else under root_dir ("" for the running root file system).
bool s_SidePath(const char* entry, const char* boot_dir, const char* root_dir, char* out, std::size_t size)
{
    int n;
    // With boot_dir "/run/romcheck/boot_ina", "/boot/x" becomes "/run/romcheck/boot_ina/x"; the 6
    // skipped characters include the slash that the format puts back. An entry "/etc/x" is simply
    // appended to root_dir.
    if (std::strncmp(entry, "/boot/", 6) == 0)
        n = std::snprintf(out, size, "%s/%s", boot_dir, entry + 6);
    else
        n = std::snprintf(out, size, "%s%s", root_dir, entry);
    // snprintf returns the length it needed, so a value of size or more means that the path was
    // cut.
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

// A linear search by exact path. The pointer leads into the list's array and is valid until the
// list grows or is freed.
const RomCheckEntry* s_Find(const RomCheckList* list, const char* path)
{
    for (std::size_t i = 0; i < list->count; ++i)
        if (std::strcmp(list->entries[i].path, path) == 0)
            return &list->entries[i];
    return nullptr;
}

int s_Append(RomCheckList* list, const RomCheckEntry& e)
{
    if (list->count == list->capacity) {
        // The capacity goes 256, 512, 1024 and so on, which keeps the number of reallocations
        // small.
        std::size_t cap = list->capacity ? list->capacity * 2 : 256;
        void* p = std::realloc(list->entries, cap * sizeof(RomCheckEntry));
        // After a failed realloc the old array is still owned by the list, so the caller can free
        // it as usual.
        if (!p)
            return -1;
        list->entries = static_cast<RomCheckEntry*>(p);
        list->capacity = cap;
    }
    list->entries[list->count++] = e;
    return 0;
}
}  // namespace

// Reads the file through the shared buffer, so two calls must not overlap. crc is written on
// success only, and errno tells the reason after a failure because RomCheck_Run prints it.
int RomCheck_FileCrc(const char* path, uint32_t* crc)
{
    BoardPath real(path);
    if (!real.ok()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    uint32_t c = 0;
    for (;;) {
        ssize_t r = read(fd, s_Buf, sizeof s_Buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // close may change errno, so the read error is saved across it.
            int e = errno;
            close(fd);
            errno = e;
            return -1;
        }
        if (r == 0)
            break;
        c = Crc32_Update(c, s_Buf, static_cast<std::size_t>(r));
    }
    close(fd);
    *crc = c;
    return 0;
}

void RomCheck_FreeList(RomCheckList* list)
{
    // Also fits an empty list, as free accepts null. The list can be filled again afterwards.
    std::free(list->entries);
    list->entries = nullptr;
    list->count = list->capacity = 0;
}

// Reads the file twice, once for the CRC over all its bytes and once for its lines. The list is
// overwritten without being freed, so it must not own entries on entry; after a failure it owns
// none, and the caller has nothing to release.
int RomCheck_ReadManifest(const char* path, RomCheckList* list)
{
    *list = RomCheckList{};
    uint32_t crc = 0;
    if (RomCheck_FileCrc(path, &crc) != 0) {
        std::printf("[RomCheck] manifest not readable: %s\n", path);
        return -1;
    }
    BoardPath real(path);
    std::FILE* f = std::fopen(real.c_str(), "r");
    if (!f) {
        std::printf("[RomCheck] manifest not readable: %s\n", path);
        return -1;
    }
    char* line = nullptr;
    std::size_t cap = 0;
    int version = 0;
    // The first line has to read "R382MANIFEST 2". A line of another form is reported as version
    // 0.
    bool header = getline(&line, &cap, f) > 0 && std::sscanf(line, "R382MANIFEST %d", &version) == 1;
    if (!header || version != 2) {
        std::printf("[RomCheck] manifest header/version invalid (%d): %s\n", header ? version : 0, path);
        std::free(line);
        std::fclose(f);
        return -1;
    }
    int rc = 0;
    while (getline(&line, &cap, f) > 0) {
        // Lines of other kinds, and "F" lines that do not parse, are skipped without failing the
        // manifest.
        if (line[0] != 'F')
            continue;
        RomCheckEntry e = {};
        unsigned int c = 0;
        unsigned long long size = 0;
        // The CRC is hexadecimal and the size decimal: "F 0000001f 31 /etc/x" gives crc 31, size
        // 31 and path "/etc/x". The path ends at the first blank or after 255 characters.
        if (std::sscanf(line, "F %8x %llu %255s", &c, &size, e.path) != 3)
            continue;
        e.crc = c;
        e.size = size;
        if (s_Append(list, e) != 0) {
            rc = -1;
            break;
        }
    }
    std::free(line);
    std::fclose(f);
    if (rc != 0) {
        // A partial list would make a check look complete, so it is dropped when memory runs out.
        RomCheck_FreeList(list);
        return -1;
    }
    list->manifest_crc = crc;
    return 0;
}

// Computes one CRC over a whole MTD partition, block by block. Read errors do not stop the scan;
// crc is then still written, but the return is -1 and RomCheck_Run leaves the value out of the
// checksum.
int RomCheck_MtdCrc(int index, uint32_t* crc)
{
    char dev_path[32];
    std::snprintf(dev_path, sizeof dev_path, "/dev/mtd%d", index);
    BoardPath real(dev_path);
    MtdDev* dev = real.ok() ? MtdDev_Open(real.c_str()) : nullptr;
    if (!dev) {
        std::printf("[RomCheck] %s: open failed (%d)\n", dev_path, errno);
        return -1;
    }
    MtdDevInfo info;
    if (MtdDev_GetInfo(dev, &info) != 0) {
        std::printf("[RomCheck] %s: MEMGETINFO failed (%d)\n", dev_path, errno);
        MtdDev_Close(dev);
        return -1;
    }
    uint32_t c = 0;
    int errors = 0;
    uint64_t skipped = 0;
    if (info.size > 0 && info.erasesize > 0) {
        for (uint64_t block = 0; block < info.size; block += info.erasesize) {
            // The last block is cut to the end of the partition if the size is not a multiple of
            // the erase size.
            uint64_t block_len = info.size - block < info.erasesize ? info.size - block : info.erasesize;
            // Just a definite "bad" skips the block; with any other answer it is read.
            if (MtdDev_IsBad(dev, block) == 1) {
                skipped += block_len;
                continue;
            }
            for (uint64_t off = 0; off < block_len;) {
                // An erase block larger than the buffer takes several reads; one of 256 KiB takes
                // two.
                std::size_t n = block_len - off < kChunk ? static_cast<std::size_t>(block_len - off) : kChunk;
                ssize_t r = MtdDev_Read(dev, s_Buf, n, block + off);
                // A read of 0 bytes before the end of the block would loop forever, so it is
                // handled as an I/O error.
                if (r <= 0) {
                    std::printf("[RomCheck] %s: read error at 0x%llx (%d)\n", dev_path,
                                static_cast<unsigned long long>(block + off), r < 0 ? errno : EIO);
                    ++errors;
                    // Leaves this block and goes on with the next, so that every block with a read
                    // error is logged.
                    break;
                }
                c = Crc32_Update(c, s_Buf, static_cast<std::size_t>(r));
                off += static_cast<uint64_t>(r);
            }
        }
    }
    MtdDev_Close(dev);
    // Bad blocks count as erased flash.
    if (skipped > 0) {
        // The skipped bytes are fed after all good blocks, so the position of a bad block does not
        // matter. If a copy was written around a bad block and the rest of its partition is
        // erased, it gives the same CRC as a copy without bad blocks.
        std::memset(s_Buf, 0xFF, sizeof s_Buf);
        while (skipped > 0) {
            std::size_t n = skipped < kChunk ? static_cast<std::size_t>(skipped) : kChunk;
            c = Crc32_Update(c, s_Buf, n);
            skipped -= n;
        }
    }
    *crc = c;
    return errors ? -1 : 0;
}

// Checks the boot chain copies in flash and then the files of both banks, collecting failures in
// ng_flags instead of stopping at the first. Along the way it folds the CRCs it reads into one
// checksum. The return is 0 even when faults were found, so callers look at executed and ng_flags.
int RomCheck_Run(RomCheckResult* result)
{
    static const char kActBoot[] = "/run/romcheck/boot_act";
    static const char kInaRoot[] = "/run/romcheck/rootfs_ina";
    static const char kInaBoot[] = "/run/romcheck/boot_ina";

    *result = RomCheckResult{};
    result->rootfs_bank = '?';
    result->fip_bank = '?';
    const uint32_t start = s_MonotonicMs();
    std::printf("[RomCheck] start\n");

    const char running = s_RunningBank();
    char inactive = 'a';
    if (running == 'A') {
        inactive = 'b';
    } else if (running != 'B') {
        std::printf("[RomCheck] cannot determine running bank\n");
        result->ng_flags |= ROMCHECK_NG_BANK;
    }
    result->rootfs_bank = running;

    uint32_t active = 0;
    int md = s_ReadMetadata("/dev/mtd2", &active);
    if (md == 0)
        std::printf("[RomCheck] metadata%d: CRC mismatch\n", 1);
    if (md != 1) {
        // The second copy is read just when the first is not valid, so one valid copy is enough to
        // pass.
        md = s_ReadMetadata("/dev/mtd3", &active);
        if (md == 0)
            std::printf("[RomCheck] metadata%d: CRC mismatch\n", 2);
    }
    int fip0, fip1;
    if (md == 1) {
        result->fip_bank = active == 0 ? 'A' : 'B';
    } else {
        std::printf("[RomCheck] FWU metadata: NG (both copies)\n");
        result->ng_flags |= ROMCHECK_NG_METADATA;
        // Without metadata the FIP bank is assumed to be the running root bank.
        result->fip_bank = running;
    }
    if (result->fip_bank == 'A') {
        fip0 = 4;
        fip1 = 5;
    } else {
        fip0 = 6;
        fip1 = 7;
    }
    std::printf("[RomCheck] bank: rootfs=%c fip=%c\n", result->rootfs_bank, result->fip_bank);

    // The running checksum takes the manifest CRC, the FSBL pair, the FIP pair, the active files
    // and then the inactive files. Its value depends on this order and on the order of the
    // manifest, so moving a step changes the checksum for the same firmware.
    uint32_t sum = 0;
    RomCheckList list = {};
    if (RomCheck_ReadManifest("/etc/firmware.manifest", &list) != 0) {
        result->ng_flags |= ROMCHECK_NG_MANIFEST;
    } else {
        result->total_files = static_cast<uint32_t>(list.count);
        std::printf("[RomCheck] manifest: %u files\n", result->total_files);
        sum = s_Feed32(sum, list.manifest_crc);
    }

    struct Pair {
        const char* name;
        int a, b;
        uint32_t flag;
        const char* mismatch;
    } pairs[2] = {{"FSBL", 0, 1, ROMCHECK_NG_FSBL, "[RomCheck] FSBL: copy mismatch"},
                  {"FIP", fip0, fip1, ROMCHECK_NG_FIP, "[RomCheck] FIP: copy mismatch"}};
    for (int i = 0; i < 2; ++i) {
        const Pair& p = pairs[i];
        if (i == 0)
            std::printf("[RomCheck] scanning FSBL (mtd%d/mtd%d)...\n", p.a, p.b);
        else
            std::printf("[RomCheck] scanning FIP bank %c (mtd%d/mtd%d)...\n", result->fip_bank, p.a, p.b);
        uint32_t ca = 0, cb = 0;
        int ra = RomCheck_MtdCrc(p.a, &ca);
        int rb = RomCheck_MtdCrc(p.b, &cb);
        // A pair with an unreadable copy is flagged but not fed; a mismatched pair is flagged and
        // both CRCs go in.
        if (ra != 0 || rb != 0) {
            result->ng_flags |= p.flag;
        } else {
            if (ca != cb) {
                std::printf("%s\n", p.mismatch);
                result->ng_flags |= p.flag;
            }
            sum = s_Feed32(sum, ca);
            sum = s_Feed32(sum, cb);
        }
    }

    bool mounted_act = false, tried_act = false;
    // Without manifest entries there is nothing to compare, and the active boot volume is not
    // mounted.
    if (list.count > 0) {
        tried_act = true;
        // The active root file system is already mounted as "/", so just its boot volume needs a
        // mount point here.
        mounted_act = s_Mount(running == 'B' ? "boot_b" : "boot_a", kActBoot);
        // The check goes on without the mount, and entries under /boot that cannot be read then
        // count as failures.
        if (!mounted_act)
            result->ng_flags |= ROMCHECK_NG_MOUNT;
        std::printf("[RomCheck] verifying active side files...\n");
        for (std::size_t i = 0; i < list.count; ++i) {
            const RomCheckEntry& e = list.entries[i];
            char path[600];
            uint32_t crc = 0;
            if (!s_SidePath(e.path, kActBoot, "", path, sizeof path)) {
                // Gives the message below a reason, since no system call has set errno in this
                // case.
                errno = ENAMETOOLONG;
            } else if (RomCheck_FileCrc(path, &crc) == 0) {
                // The CRC found in the file is fed, not the one from the manifest, so altered
                // contents also change the checksum.
                sum = s_Feed32(sum, crc);
                if (crc != e.crc) {
                    std::printf("[RomCheck] active NG (mismatch): %s\n", e.path);
                    ++result->active_failures;
                }
                continue;
            }
            std::printf("[RomCheck] active NG (unreadable: %s): %s\n", std::strerror(errno), e.path);
            ++result->active_failures;
        }
        if (result->active_failures)
            result->ng_flags |= ROMCHECK_NG_FILE_ACTIVE;
    }

    char vol[16];
    std::snprintf(vol, sizeof vol, "rootfs_%c", inactive);
    bool ok_root = s_Mount(vol, kInaRoot);
    std::snprintf(vol, sizeof vol, "boot_%c", inactive);
    bool ok_boot = s_Mount(vol, kInaBoot);
    // Both volumes are needed, as the manifest lists files of both. If one is absent, the inactive
    // files are skipped and add nothing to the checksum.
    if (!ok_root || !ok_boot) {
        std::printf("[RomCheck] inactive side mount failed\n");
        result->ng_flags |= ROMCHECK_NG_MOUNT;
    } else {
        std::printf("[RomCheck] verifying inactive side files...\n");
        RomCheckList ina = {};
        char ina_manifest[128];
        std::snprintf(ina_manifest, sizeof ina_manifest, "%s/etc/firmware.manifest", kInaRoot);
        // The list stays empty after a failure. The loop below still tests that each file can be
        // read, but has no CRCs to compare.
        if (RomCheck_ReadManifest(ina_manifest, &ina) != 0) {
            std::printf("[RomCheck] inactive manifest not readable\n");
            result->ng_flags |= ROMCHECK_NG_FILE_INACTIVE;
        }
        for (std::size_t i = 0; i < list.count; ++i) {
            const RomCheckEntry& e = list.entries[i];
            char path[600];
            uint32_t crc = 0;
            if (!s_SidePath(e.path, kInaBoot, kInaRoot, path, sizeof path)) {
                errno = ENAMETOOLONG;
            } else if (RomCheck_FileCrc(path, &crc) == 0) {
                sum = s_Feed32(sum, crc);
                const RomCheckEntry* listed = s_Find(&ina, e.path);
                // Compared with the inactive bank's own manifest, so a bank that holds another
                // firmware passes as long as it matches its own list. A file listed just on the
                // active side needs to be readable and no more.
                if (listed && listed->crc != crc) {
                    std::printf("[RomCheck] inactive NG (mismatch): %s\n", e.path);
                    ++result->inactive_failures;
                }
                continue;
            }
            std::printf("[RomCheck] inactive NG (unreadable: %s): %s\n", std::strerror(errno), e.path);
            ++result->inactive_failures;
        }
        // Covers files named in the inactive manifest alone; those in both lists were handled
        // above. Their CRCs are compared but not fed to the checksum.
        for (std::size_t i = 0; i < ina.count; ++i) {
            const RomCheckEntry& e = ina.entries[i];
            if (s_Find(&list, e.path))
                continue;
            char path[600];
            uint32_t crc = 0;
            if (!s_SidePath(e.path, kInaBoot, kInaRoot, path, sizeof path) || RomCheck_FileCrc(path, &crc) != 0 ||
                crc != e.crc) {
                std::printf("[RomCheck] inactive NG: %s\n", e.path);
                ++result->inactive_failures;
            }
        }
        RomCheck_FreeList(&ina);
        if (result->inactive_failures)
            result->ng_flags |= ROMCHECK_NG_FILE_INACTIVE;
    }

    // Eight hexadecimal digits, the form that FwChecksum_Thread parses back into a number. It is
    // marked valid even when flags are set and then covers what could be read.
    std::snprintf(result->checksum, sizeof result->checksum, "%08X", sum);
    result->checksum_valid = 1;
    // The active mount point is used just when a manifest was read, while the two inactive ones
    // are tried on each run.
    if (tried_act)
        s_Umount(kActBoot);
    s_Umount(kInaRoot);
    s_Umount(kInaBoot);
    RomCheck_FreeList(&list);
    result->elapsed_ms = s_MonotonicMs() - start;
    // Set last, so a result that was merely cleared is reported as not executed.
    result->executed = 1;
    return 0;
}

// Prints the result between two rules. If the check did not run, the other fields hold no findings
// and are left out.
void RomCheck_Report(const RomCheckResult* r)
{
    static const char kRule[] = "[RomCheck] ==============================";
    std::printf("%s\n", kRule);
    if (!r->executed) {
        std::printf("[RomCheck] RESULT   : (not executed)\n");
        std::printf("%s\n", kRule);
        return;
    }
    std::printf("[RomCheck] RESULT   : %s\n", r->ng_flags ? "NG" : "OK");
    if (r->checksum_valid)
        std::printf("[RomCheck] CHECKSUM : %s\n", r->checksum);
    else
        std::printf("[RomCheck] CHECKSUM : ---- (not computable)\n");
    std::printf("[RomCheck] bank     : rootfs=%c fip=%c\n", r->rootfs_bank, r->fip_bank);
    std::printf("[RomCheck] files    : total=%u ng_active=%u ng_inactive=%u\n", r->total_files, r->active_failures,
                r->inactive_failures);
    if (r->ng_flags) {
        std::printf("[RomCheck] ng_flags : 0x%03x", r->ng_flags);
        // Names the set bits from the lowest up: 0x24 has bits 2 and 5 and prints " fip
        // file_inactive".
        for (int bit = 0; bit < 8; ++bit)
            if (r->ng_flags & (1u << bit))
                std::printf("%s", kFlagNames[bit]);
        std::printf("\n");
    }
    // Splits milliseconds into seconds and a three-digit rest: 12045 prints as 12.045.
    std::printf("[RomCheck] elapsed  : %u.%03u sec\n", r->elapsed_ms / 1000, r->elapsed_ms % 1000);
    std::printf("%s\n", kRule);
}

// Fills in the local wall-clock time. The stamp is cleared first, so it keeps its default values
// when the clock or the conversion fails.
void RomCheck_Now(RomCheckStamp* stamp)
{
    *stamp = RomCheckStamp{};
    time_t now = time(nullptr);
    struct tm tm;
    if (now == static_cast<time_t>(-1) || !localtime_r(&now, &tm))
        return;
    stamp->hour = tm.tm_hour;
    stamp->minute = tm.tm_min;
    stamp->second = tm.tm_sec;
}
