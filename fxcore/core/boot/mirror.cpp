// Boot banks and mirror repair ("[Mirror]").
#include "fxcore/core/boot/mirror.h"

#include "fxcore/core/boot/rom_check.h"
#include "fxcore/core/boot/system_update.h"
#include "platform/board/board_path.h"
#include "platform/board/board_shell.h"
#include "platform/board/board_tool.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace {
// Holds one letter, 'a' or 'b': the bank being overwritten. It is written before the first copy
// and removed after both copies succeeded, so finding it at start-up means that a mirror did not
// finish.
constexpr char kMark[] = "/usr/local/R382/mirror_pending";
constexpr char kMirrorSrc[] = "/run/mirror_src";
constexpr char kProbeRoot[] = "/run/ab_probe/rootfs";
constexpr char kProbeBoot[] = "/run/ab_probe/boot";

char s_Lower(char bank)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(bank)));
}

char s_Other(char bank)
{
    // Everything except 'A' maps to 'A', so callers rule out an unknown bank (0) first.
    return bank == 'A' ? 'B' : 'A';
}

// Used after each change of the mark, so that the change reaches storage before the next step
// relies on it.
void s_Sync(void)
{
    const char* argv[] = {"sync", nullptr};
    BoardTool_Run(argv);
}

// A failure is logged and does not stop the mirror or repair that called this.
void s_ClearBootAttempt(void)
{
    const char* argv[] = {"fw_setenv", "boot_attempt", "0", nullptr};
    if (BoardTool_Run(argv) != 0)
        std::printf("[System] failed to clear boot_attempt\n");
}

// main_boot_bank's first non-blank character: 'A', 'B', or 0.
char s_MainBootBank(void)
{
    const char* argv[] = {"fw_printenv", "-n", "main_boot_bank", nullptr};
    char line[64];
    // A tool failure gives 0, which Mirror_CheckAndRepair treats as unknown and not as a mismatch
    // with the running bank.
    if (BoardTool_ReadLine(argv, line, sizeof line, nullptr) < 0)
        return 0;
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return c == 'A' || c == 'B' ? c : 0;
}

// The mark's bank ('A', 'B'), or 0 for no mark.
char s_ReadMark(void)
{
    BoardPath p(kMark);
    std::FILE* f = p.ok() ? std::fopen(p.c_str(), "rb") : nullptr;
    if (!f)
        return 0;
    int c = std::fgetc(f);
    std::fclose(f);
    // Just the lower-case letters written by s_WriteMark count. An empty file or any other content
    // is the same as no mark.
    return c == 'a' ? 'A' : c == 'b' ? 'B' : 0;
}

// Writes the mark and reads it back; false when that fails.
bool s_WriteMark(char bank)
{
    BoardPath p(kMark);
    std::FILE* f = p.ok() ? std::fopen(p.c_str(), "wb") : nullptr;
    bool ok = f != nullptr;
    if (f) {
        ok = std::fputc(s_Lower(bank), f) != EOF;
        // The call stands before "&& ok" so that the flush, and the close below, run even after an
        // earlier failure; the stream is closed on each path.
        ok = std::fflush(f) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    s_Sync();
    // The read-back compares in upper case, since s_ReadMark converts the stored letter.
    return ok && s_ReadMark() == bank;
}

void s_RemoveMark(void)
{
    BoardPath p(kMark);
    if (p.ok())
        unlink(p.c_str());
    // Without the sync a power loss could bring the mark back, and the next start would repeat a
    // finished copy.
    s_Sync();
}

// Probe of the inactive bank: 1 ok, 0 failed, -1 unknown.
int s_Probe(char inactive)
{
    char root[1100], boot[1100], cmd[2600];
    // Paths that cannot be built say nothing about the bank, hence -1 and not 0. The caller
    // repairs on 0 without any further check.
    if (BoardShell_Path(kProbeRoot, root, sizeof root) != 0 || BoardShell_Path(kProbeBoot, boot, sizeof boot) != 0)
        return -1;
    std::snprintf(cmd, sizeof cmd, "mkdir -p %s %s", root, boot);
    if (BoardShell_Run(cmd) != 0) {
        std::printf("[Mirror] probe: cannot create mount points, skipping mount test\n");
        return -1;
    }
    int result = 1;
    const struct {
        const char* prefix;
        const char* mp;
        const char* word;
    } sides[2] = {{"rootfs_", kProbeRoot, root}, {"boot_", kProbeBoot, boot}};
    for (const auto& s : sides) {
        char vol[32];
        std::snprintf(vol, sizeof vol, "%s%c", s.prefix, s_Lower(inactive));
        // The first umount clears a mount left from before. The ';' lets the mount run even when
        // there was none, and the status of the whole command is that of the mount.
        std::snprintf(cmd, sizeof cmd, "umount %s; mount -t ubifs -o ro,bulk_read ubi0:%s %s", s.word, vol, s.word);
        if (BoardShell_Run(cmd) == 0) {
            std::printf("[Mirror] probe: mount ok ( ubi0:%s )\n", vol);
        } else {
            std::printf("[Mirror] probe: mount failed ( ubi0:%s )\n", vol);
            // The loop goes on after a failure, so the log shows the outcome for both volumes; one
            // failure is enough for 0.
            result = 0;
        }
        std::snprintf(cmd, sizeof cmd, "umount %s", s.word);
        // A failed unmount is logged but does not change the verdict on the bank.
        if (BoardShell_Run(cmd) != 0)
            std::printf("[Mirror] probe: umount failed ( %s )\n", s.mp);
    }
    return result;
}

// Boot, then root file system of the running bank onto the other one.
bool s_CopyBank(char running, char target, const char* boot_fail, const char* root_fail)
{
    char src[16], dst[16];
    // With running 'A' and target 'B' this copies boot_a to boot_b and then fills rootfs_b. The
    // root copy takes no source volume because Mirror_CopyRootfs reads the mounted "/".
    std::snprintf(src, sizeof src, "boot_%c", s_Lower(running));
    std::snprintf(dst, sizeof dst, "boot_%c", s_Lower(target));
    // A failed boot copy ends the work before the root file system is touched. Both callers then
    // return without removing the mark, so the next start finds the bank unfinished.
    if (!Mirror_CopyBootfs(src, dst)) {
        std::printf("%s\n", boot_fail);
        return false;
    }
    std::snprintf(dst, sizeof dst, "rootfs_%c", s_Lower(target));
    if (!Mirror_CopyRootfs(dst)) {
        std::printf("%s\n", root_fail);
        return false;
    }
    return true;
}
}  // namespace

char Mirror_GetRunningBank(void)
{
    char cmdline[512] = "";
    BoardPath cl("/proc/cmdline");
    std::FILE* f = cl.ok() ? std::fopen(cl.c_str(), "r") : nullptr;
    if (!f)
        return 0;
    // One byte is kept for the terminator, so the search covers the first 511 bytes of the command
    // line.
    std::size_t n = std::fread(cmdline, 1, sizeof cmdline - 1, f);
    cmdline[n] = '\0';
    std::fclose(f);
    if (std::strstr(cmdline, "rootfs_a"))
        return 'A';
    if (std::strstr(cmdline, "rootfs_b"))
        return 'B';
    return 0;
}

// Walks the volumes of UBI device 0 in sysfs and compares each one's name file with volume_name.
// Volume numbers are looked up on each call instead of being assumed, since a name is not tied to
// a fixed number.
int Mirror_FindUbiVolume(const char* volume_name, char device_out[64])
{
    if (!volume_name)
        return 0;
    BoardPath cls("/sys/class/ubi");
    DIR* d = cls.ok() ? opendir(cls.c_str()) : nullptr;
    if (!d)
        return 0;
    int found = 0;
    while (struct dirent* e = readdir(d)) {
        // Skips entries that are not volumes of device 0, such as "ubi0" itself.
        if (std::strncmp(e->d_name, "ubi0_", 5) != 0)
            continue;
        char name_path[400];
        std::snprintf(name_path, sizeof name_path, "/sys/class/ubi/%s/name", e->d_name);
        BoardPath np(name_path);
        std::FILE* f = np.ok() ? std::fopen(np.c_str(), "r") : nullptr;
        // One volume whose name cannot be read does not end the search.
        if (!f)
            continue;
        char line[128] = "";
        if (!std::fgets(line, sizeof line, f))
            line[0] = '\0';
        std::fclose(f);
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strcmp(line, volume_name) == 0) {
            // At most 63 characters plus the terminator fill the caller's 64 bytes.
            if (device_out)
                std::snprintf(device_out, 64, "%.63s", e->d_name);
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
}

// Copies raw volume contents. Both volumes and the source size are resolved before the destination
// is written, so a failed lookup leaves the destination as it was.
int Mirror_CopyBootfs(const char* source_volume, const char* destination_volume)
{
    char src[64], dst[64];
    if (!Mirror_FindUbiVolume(source_volume, src)) {
        std::printf("[Mirror] source volume not found: %s\n", source_volume);
        return 0;
    }
    if (!Mirror_FindUbiVolume(destination_volume, dst)) {
        std::printf("[Mirror] destination volume not found: %s\n", destination_volume);
        return 0;
    }
    char size_path[128];
    // The source is a device node, whose file size tells nothing about its contents, so the length
    // for ubiupdatevol -s comes from sysfs.
    std::snprintf(size_path, sizeof size_path, "/sys/class/ubi/%s/data_bytes", src);
    unsigned long size = 0;
    BoardPath sp(size_path);
    if (std::FILE* f = sp.ok() ? std::fopen(sp.c_str(), "r") : nullptr) {
        if (std::fscanf(f, "%lu", &size) != 1)
            size = 0;
        std::fclose(f);
    }
    // Zero stands for a missing file, an unparsable number and an empty volume alike; none of them
    // may start an update.
    if (size == 0) {
        std::printf("[Mirror] failed to get source data length: %s(%s)\n", source_volume, src);
        return 0;
    }
    std::printf("[Mirror] %s(%s) -> %s(%s) %lu bytes ...\n", source_volume, src, destination_volume, dst, size);
    char dev_src[128], dev_dst[128], w_src[1100], w_dst[1100], cmd[2400];
    std::snprintf(dev_src, sizeof dev_src, "/dev/%s", src);
    std::snprintf(dev_dst, sizeof dev_dst, "/dev/%s", dst);
    // Stays -1 when a device path cannot be built, so that case is reported as a failed copy too.
    int rc = -1;
    if (BoardShell_Path(dev_src, w_src, sizeof w_src) == 0 && BoardShell_Path(dev_dst, w_dst, sizeof w_dst) == 0) {
        // The volume update replaces the whole destination. One cut short leaves that volume
        // unusable until a complete update follows, which is what the mark guards against.
        std::snprintf(cmd, sizeof cmd, "ubiupdatevol %s -s %lu %s", w_dst, size, w_src);
        rc = BoardShell_Run(cmd);
    }
    if (rc != 0) {
        std::printf("[Mirror] copy failed (rc=%d): %s -> %s\n", rc, source_volume, destination_volume);
        return 0;
    }
    std::printf("[Mirror] copy done: %s -> %s\n", source_volume, destination_volume);
    return 1;
}

// Builds a new UBIFS image from the files of the running root instead of copying raw volume data,
// since that file system is mounted and in use.
int Mirror_CopyRootfs(const char* destination_volume)
{
    char dst[64];
    if (!Mirror_FindUbiVolume(destination_volume, dst)) {
        std::printf("[Mirror] destination volume not found: %s\n", destination_volume);
        return 0;
    }
    char root[1100], mp[1100], dev[128], w_dev[1100], cmd[3400];
    std::snprintf(dev, sizeof dev, "/dev/%s", dst);
    if (BoardShell_Path("/", root, sizeof root) != 0 || BoardShell_Path(kMirrorSrc, mp, sizeof mp) != 0 ||
        BoardShell_Path(dev, w_dev, sizeof w_dev) != 0) {
        std::printf("[Mirror] bind mount failed: %s\n", kMirrorSrc);
        return 0;
    }
    // A plain bind mount shows the root file system without the file systems mounted on top of it,
    // so /proc, /sys, /run and the like do not end up in the image as files.
    std::snprintf(cmd, sizeof cmd, "mkdir -p %s && mount -o bind %s %s", mp, root, mp);
    if (BoardShell_Run(cmd) != 0) {
        std::printf("[Mirror] bind mount failed: %s\n", kMirrorSrc);
        return 0;
    }
    std::printf("[Mirror] / -> %s(%s) ...\n", destination_volume, dst);
    std::snprintf(cmd, sizeof cmd, "mkfs.ubifs -y -r %s %s", mp, w_dev);
    // The result is kept in rc because the umount below must run in either case and its own status
    // must not replace it.
    int rc = BoardShell_Run(cmd);
    std::snprintf(cmd, sizeof cmd, "umount %s", mp);
    BoardShell_Run(cmd);
    if (rc != 0) {
        std::printf("[Mirror] copy failed (rc=%d): / -> %s\n", rc, destination_volume);
        return 0;
    }
    std::printf("[Mirror] copy done: / -> %s\n", destination_volume);
    return 1;
}

// The sequence is mark, boot copy, root copy, unmark. Stopping anywhere between the first and last
// step leaves the mark for Mirror_CheckAndRepair, which takes it as an order to repair the other
// bank at the next start.
int Mirror_Run(void)
{
    const char running = Mirror_GetRunningBank();
    if (!running) {
        std::printf("[Mirror] cannot determine running bank, skipping mirror\n");
        return 0;
    }
    const char other = s_Other(running);
    std::printf("[Mirror] mirroring boot slot %c -> %c\n", running, other);
    // Tested before s_WriteMark, as afterwards a mark would be present in any case. A mark that is
    // already there means an earlier attempt, and boot_attempt is then left as it is.
    if (!s_ReadMark())
        s_ClearBootAttempt();
    // A missing mark costs just the automatic retry, so the mirror goes on without it.
    if (!s_WriteMark(other))
        std::printf("[Mirror] WARNING: cannot record mirror_pending; mirroring anyway ( no retry if interrupted )\n");
    if (!s_CopyBank(running, other, "[Mirror] bootfs copy failed, aborting", "[Mirror] rootfs copy failed, aborting"))
        return 0;
    // Reached after both copies succeeded; removing the mark earlier would hide a half-written
    // bank.
    s_RemoveMark();
    std::printf("[Mirror] A/B mirror completed\n");
    return 1;
}

// Decides in stages whether to rewrite the other bank. A mark for that bank orders a repair at
// once; a boot from a bank other than main_boot_bank leads to a probe and, if needed, a
// self-check. The environment is corrected before the update check, so this happens even when the
// repair is put off.
void Mirror_CheckAndRepair(void)
{
    const char main_bank = s_MainBootBank();
    const char running = Mirror_GetRunningBank();
    if (!running) {
        std::printf("[Mirror] cannot determine running bank, skipping\n");
        return;
    }
    const char inactive = s_Other(running);

    bool repair = false;
    const char mark = s_ReadMark();
    if (mark) {
        std::printf("[Mirror] mirror_pending = %c\n", s_Lower(mark));
        // Running 'A' with mark 'b' means that B was left half written, so it is repaired without
        // a probe. Mark 'a' names the bank now in use, which cannot be rewritten from itself, so
        // the mark is dropped.
        if (mark == inactive) {
            repair = true;
        } else {
            std::printf("[Mirror] WARNING: mirror_pending points at the running bank ( %c ). the running rootfs may "
                        "be an incomplete repair. discarding the flag; consider reflashing\n",
                        s_Lower(mark));
            s_RemoveMark();
        }
    }

    bool probe = false;
    // An unknown main_boot_bank (0) is not a mismatch: the environment stays as it is and no probe
    // follows.
    if (main_bank && main_bank != running) {
        std::printf("[Mirror] fallback detected: main_boot_bank=%c running=%c\n", main_bank, running);
        char arg[2] = {running, '\0'};
        const char* argv[] = {"fw_setenv", "main_boot_bank", arg, nullptr};
        if (BoardTool_Run(argv) == 0)
            std::printf("[Mirror] main_boot_bank switched to %c\n", running);
        else
            std::printf("[Mirror] failed to switch main_boot_bank to %c ( env write error )\n", running);
        // A probe is needless once the mark has ordered the repair. It is requested even if the
        // environment could not be written.
        probe = !repair;
    }

    // Returning here keeps a mark that names the inactive bank, so that repair is still due at a
    // later start.
    if (System_GetUpdateResult(nullptr)) {
        std::printf("[Mirror] update path owns this boot ( update_result present ), deferring repair\n");
        return;
    }

    if (probe) {
        int probed = s_Probe(inactive);
        // Just a definite failure (0) skips the self-check. An unknown result (-1) goes on to it
        // like a success, but then the mount flag below is read differently.
        if (probed == 0) {
            std::printf("[Mirror] inactive side cannot be mounted; repairing without romcheck\n");
            repair = true;
        } else {
            RomCheckResult r;
            RomCheck_Run(&r);
            RomCheck_Report(&r);
            if (!r.executed) {
                std::printf("[Mirror] romcheck: execute failed\n");
            } else if (r.ng_flags & ROMCHECK_NG_MANIFEST) {
                // Without a readable manifest there is no file list to judge the inactive bank by,
                // so no repair is started.
                std::printf("[Mirror] romcheck: inconclusive, manifest ( ng_flags=0x%02X )\n", r.ng_flags);
            } else if ((r.ng_flags & ROMCHECK_NG_MOUNT) && probed != 1) {
                // The mount flag does not say which side failed. Without a successful probe it
                // could be either one, so the check decides nothing.
                std::printf("[Mirror] romcheck: inconclusive, mount ( ng_flags=0x%02X )\n", r.ng_flags);
            } else {
                // The probe has mounted both inactive volumes here, which leaves the active boot
                // volume as the source of the flag. This warns but does not by itself order a
                // repair of the other bank.
                if (r.ng_flags & ROMCHECK_NG_MOUNT)
                    std::printf("[Mirror] WARNING: romcheck NG_MOUNT is from the active boot volume ( the inactive "
                                "side mounted fine in the probe ). the running side may be damaged; consider "
                                "reflashing\n");
                // Failures on the active side alone do not lead here; copying that side over the
                // other would not help.
                if (r.ng_flags & ROMCHECK_NG_FILE_INACTIVE) {
                    std::printf("[Mirror] romcheck: inactive side NG ( differs from the active side, "
                                "ng_flags=0x%02X )\n",
                                r.ng_flags);
                    repair = true;
                } else {
                    std::printf("[Mirror] romcheck: inactive side OK ( ng_flags=0x%02X, %u ms )\n", r.ng_flags,
                                r.elapsed_ms);
                }
            }
        }
    }

    if (!repair)
        return;
    std::printf("[Mirror] repairing bank %c ( boot_%c, rootfs_%c )\n", inactive, s_Lower(inactive), s_Lower(inactive));
    // mark still holds the value read at the start, even if the file was dropped above, so
    // boot_attempt is cleared just when no mark was found.
    if (!mark)
        s_ClearBootAttempt();
    if (!s_WriteMark(inactive))
        std::printf("[Mirror] WARNING: cannot record mirror_pending; repairing anyway ( no retry if interrupted )\n");
    // A failed copy returns with the mark in place, and the next start tries again.
    if (!s_CopyBank(running, inactive, "[Mirror] repair: bootfs copy failed, aborting",
                    "[Mirror] repair: rootfs copy failed, aborting"))
        return;
    s_RemoveMark();
    std::printf("[Mirror] repair completed: %c -> %c\n", running, inactive);
}
