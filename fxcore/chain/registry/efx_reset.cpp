// Factory reset of the model data and the restartable restore of the DAZ folder.
#include "fxcore/chain/registry/efx_reset.h"
#include "fxcore/chain/registry/efx_reset_testing.h"

#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/core/base/json.h"
#include "fxcore/models/library/daz_catalog.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/daz/daz_slot_list.h"
#include "fxcore/models/ir_slot_list.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/models/nam_slot_list.h"
#include "platform/board/board_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empties the IR and NAM model folders and refills the DAZ folder from a source directory, in an
// order that lets an interrupted refill be started again. A DAZ restore checks the source, creates
// the folders, writes the marker and then runs Refill, which removes the marker as its last
// change. While the marker exists, EfxReset_ResumeRestore repeats Refill from the beginning and
// EfxReset_CheckDazList stays out of the way. File system calls go through Real, which maps a path
// for the board and yields an empty string on failure.
constexpr const char* kBaseDir = "/usr/local/R382/";
constexpr const char* kIrDir = "/usr/local/R382/ir_data/";
constexpr const char* kNamDir = "/usr/local/R382/nam_data/";
constexpr const char* kDazDir = "/usr/local/R382/daz_data/";
constexpr const char* kMarker = "/usr/local/R382/daz_data/.restoring";
// Lies in the same folder as the final files, so the rename in CopyIn stays within one directory.
// The name has no leading dot, so CleanFolder also removes a leftover from an interrupted copy.
constexpr const char* kCopyTmp = "/usr/local/R382/daz_data/copy.tmp";
constexpr const char* kSourceDir = "/usr/share/R382/preset_data/daz/";
constexpr const char* kListName = "daz_list.json";
constexpr int kMaxCandidates = 256;
constexpr std::size_t kCopyPiece = 65536;

// Null until a hook is set, which makes Step do nothing.
void (*s_StepHook)(void);

void Step(void)
{
    if (s_StepHook)
        s_StepHook();
}

// Returns a copy because the BoardPath dies with this call. Callers either test for the empty
// string or let the system call fail on it.
std::string Real(const std::string& path)
{
    BoardPath real(path.c_str());
    return real.ok() ? real.c_str() : std::string();
}

bool Exists(const char* path)
{
    struct stat st;
    std::string real = Real(path);
    return !real.empty() && stat(real.c_str(), &st) == 0;
}

// Flushes the directory itself, because fsync on a file does not make its new, renamed or removed
// name durable. Errors are ignored: a folder that cannot be opened is just not flushed.
void SyncDir(const char* dir)
{
    std::string real = Real(dir);
    int fd = real.empty() ? -1 : open(real.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// A regular file (a link or an entry of unknown type is asked with stat).
bool IsRegular(const std::string& dir, const dirent* e)
{
    // The type from readdir saves a stat call in the common case. For links, stat follows to the
    // target, so a link to a regular file counts as regular.
    if (e->d_type == DT_REG)
        return true;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
        return false;
    struct stat st;
    return stat(Real(dir + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes the folder's regular files except hidden and kept names; the count
// removed, or -1 when the folder cannot be opened.
int CleanFolder(const char* dir, const char* const* keep, int keepCount)
{
    std::string real = Real(dir);
    DIR* d = real.empty() ? nullptr : opendir(real.c_str());
    if (!d) {
        std::printf("[EfxReset] ディレクトリを開けない: %s\n", dir);
        return -1;
    }
    // Names are collected first and unlinked after closedir, because readdir does not define what
    // it returns for entries removed during the scan. The array is static, 256 x 64 = 16384 bytes
    // kept off the stack, so two calls must not overlap.
    static char names[kMaxCandidates][64];
    int n = 0;
    bool more = false;
    while (const dirent* e = readdir(d)) {
        const char* name = e->d_name;
        // Skips "." and ".." and also the restore marker, which therefore survives the emptying of
        // the DAZ folder.
        if (name[0] == '.')
            continue;
        bool kept = false;
        for (int k = 0; k < keepCount; ++k)
            kept = kept || std::strcmp(name, keep[k]) == 0;
        if (kept || !IsRegular(dir, e))
            continue;
        // A row holds 63 characters and the terminator. A cut name would point unlink at a
        // different file, so longer names are left alone.
        if (std::strlen(name) >= 64) {
            std::printf("[EfxReset] 名前が長すぎるので触らない: %s\n", name);
            continue;
        }
        // With 256 names stored, further candidates only set the flag, and those files remain in
        // the folder.
        if (n == kMaxCandidates) {
            more = true;
            continue;
        }
        std::snprintf(names[n++], 64, "%s", name);
    }
    closedir(d);
    if (more)
        std::printf("[EfxReset] 削除候補が %d 件を超えた。消し残しがある: %s\n", kMaxCandidates, dir);
    int removed = 0;
    for (int i = 0; i < n; ++i) {
        std::string path = std::string(dir) + names[i];
        if (unlink(Real(path).c_str()) == 0) {
            std::printf("[EfxReset] 削除: %s\n", path.c_str());
            ++removed;
            Step();
        } else {
            std::printf("[EfxReset] 削除できない: %s\n", path.c_str());
        }
    }
    // One flush after the loop covers all the removals.
    if (removed > 0)
        SyncDir(dir);
    return removed;
}

// The factory source: its list loads, has 1..100 slots and every named model opens.
bool SourceUsable(void)
{
    const std::string listPath = std::string(kSourceDir) + kListName;
    cJSON* list = Json_LoadFile(listPath.c_str());
    if (!list)
        return false;
    const cJSON* slots = Json_GetItem(list, "slots");
    // Anything but an array counts as zero slots and so fails the range check below.
    const int n = cJSON_IsArray(slots) ? Json_GetArraySize(slots) : 0;
    bool ok = n >= 1 && n <= 100;
    for (int i = 0; ok && i < n; ++i) {
        char name[64];
        Json_GetString(Json_GetArrayItem(slots, i), "filename", name, sizeof name);
        if (!name[0])
            continue;  // an empty slot names no file
        const std::string path = std::string(kSourceDir) + name;
        KdnaFile file;
        const uint32_t code = Kdna_Open(path.c_str(), &file);
        // One model that does not open rejects the whole source, so the existing DAZ files are not
        // deleted for a source that could not replace them.
        if (code != kKdnaOk) {
            std::printf("[EfxReset] 書き戻し元の .kdna を開けない: %s (%s)\n", path.c_str(), Kdna_ErrorText(code));
            ok = false;
        } else {
            Kdna_Close(&file);
        }
    }
    Json_Delete(list);
    return ok;
}

// Creates only the last path component, so the parent has to exist. EEXIST also covers a plain
// file of that name, which is why EfxReset_RestoreDaz checks for a directory afterwards.
bool MakeDir(const char* dir)
{
    std::string real = Real(dir);
    if (real.empty() || (mkdir(real.c_str(), 0755) != 0 && errno != EEXIST)) {
        std::printf("[EfxReset] %s を作れない (errno=%d)\n", dir, errno);
        return false;
    }
    return true;
}

// The marker has to be on disk before the first deletion, so both the file and its directory are
// flushed, and success also requires that it can be found again.
bool WriteMarker(void)
{
    std::string real = Real(kMarker);
    int fd = real.empty() ? -1 : open(real.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, "1", 1) == 1 && fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even when the write
    // failed.
    ok = close(fd) == 0 && ok;
    SyncDir(kDazDir);
    return ok && Exists(kMarker);
}

// Handles short writes: if 40000 of 65536 bytes are taken, p advances by 40000 and the loop goes
// on with 25536. A result of 0 counts as failure, so the loop cannot spin.
bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

// Copies a source file into the DAZ folder through copy.tmp.
bool CopyIn(const char* name)
{
    static char buf[kCopyPiece];
    const std::string src = Real(std::string(kSourceDir) + name);
    const std::string tmp = Real(kCopyTmp);
    const std::string dst = Real(std::string(kDazDir) + name);
    int in = src.empty() ? -1 : open(src.c_str(), O_RDONLY);
    if (in < 0)
        return false;
    int out = tmp.empty() ? -1 : open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    for (;;) {
        // Each pass moves at most 65536 bytes, so a file of 150000 bytes needs at least three
        // reads, for example 65536, 65536 and 18928. Zero means end of file and leaves ok as it
        // is.
        ssize_t r = read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            ok = false;
        if (r <= 0)
            break;
        if (!WriteAll(out, buf, std::size_t(r))) {
            ok = false;
            break;
        }
    }
    close(in);
    // The contents are flushed before the rename, so the final name does not appear ahead of its
    // data after a power loss.
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    if (ok) {
        Step();
        // rename replaces the destination in one step, so a partly copied file is never seen under
        // its final name.
        ok = rename(tmp.c_str(), dst.c_str()) == 0;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    Step();
    return true;
}

// Steps 4 to 6 of the restore: empty the DAZ folder, copy the models, then the
// list, then remove the marker.
int Refill(void)
{
    // Starts from an empty folder each time, so a repeated run needs no record of how far the last
    // one came. With keepCount 0 the null keep list is not read.
    CleanFolder(kDazDir, nullptr, 0);
    const std::string srcReal = Real(kSourceDir);
    DIR* d = srcReal.empty() ? nullptr : opendir(srcReal.c_str());
    if (!d) {
        std::printf("[EfxReset] ディレクトリを開けない: %s\n", kSourceDir);
        return -1;
    }
    long copied = 0;
    long skipped = 0;
    while (const dirent* e = readdir(d)) {
        const char* name = e->d_name;
        // The slot list is left out here and copied after the loop, so it does not appear before
        // the models it names.
        if (name[0] == '.' || std::strcmp(name, kListName) == 0 || !IsRegular(kSourceDir, e))
            continue;
        if (std::strlen(name) >= 64) {
            ++skipped;
            continue;
        }
        if (!CopyIn(name)) {
            std::printf("[EfxReset] コピーに失敗: %s\n", name);
            closedir(d);
            // The marker is left in place on this and the other error returns, so the next
            // start-up tries again.
            return -1;
        }
        ++copied;
    }
    closedir(d);
    SyncDir(kDazDir);
    if (!CopyIn(kListName)) {
        std::printf("[EfxReset] スロット表をコピーできなかった\n");
        return -1;
    }
    ++copied;
    // The list must be durable before the marker goes. In the other order, a power loss could
    // leave neither a list nor a sign that the restore is unfinished.
    SyncDir(kDazDir);
    unlink(Real(kMarker).c_str());
    Step();
    SyncDir(kDazDir);
    std::printf("[EfxReset] DAZ を出荷状態へ戻した (%ld ファイル / 飛ばした %ld)\n", copied, skipped);
    return 0;
}

}  // namespace

int EfxReset_RestoreDaz(void)
{
    // Every check that can refuse the restore comes before the marker and the first deletion, so a
    // refusal leaves the DAZ files as they were.
    if (!SourceUsable()) {
        std::printf("[EfxReset] DAZ の書き戻し元が無い/壊れている(%s)。DAZ には触れない\n", kSourceDir);
        return -1;
    }
    if (!MakeDir(kBaseDir) || !MakeDir(kDazDir))
        return -1;
    struct stat st;
    if (stat(Real(kDazDir).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::printf("[EfxReset] %s がディレクトリでない。DAZ には触れない\n", kDazDir);
        return -1;
    }
    if (!WriteMarker()) {
        // Removes a marker that may be half made, since otherwise the next start-up would run a
        // restore that never began.
        unlink(Real(kMarker).c_str());
        std::printf("[EfxReset] 中断マーカーを立てられない。DAZ の書き戻しを中止する(現状維持)\n");
        return -1;
    }
    Step();
    return Refill();
}

void EfxReset_SetStepHook(void (*hook)(void))
{
    s_StepHook = hook;
}

void EfxReset(void)
{
    std::printf("[EfxReset] エフェクトデータを出荷状態へ戻す\n");
    // Held until the end, so the slot lists, the files and the catalog change as one edit.
    FxEditLock_Lock("EfxReset");
    static const char* const kIrKeep[] = {"ir_list.json", "ir_ui_info.json"};
    static const char* const kNamKeep[] = {"nam_list.json", "nam_ui_info.json"};
    // The slot table is rebuilt before its files are deleted. If that fails the files stay,
    // because the old table may still name them.
    if (IrSlotList_Rebuild() != 0)
        std::printf("[EfxReset] IR のスロット表を空にできないため、IR のモデルは消さない\n");
    else
        CleanFolder(kIrDir, kIrKeep, 2);
    if (NamSlotList_Rebuild() != 0)
        std::printf("[EfxReset] NAM のスロット表を空にできないため、NAM のモデルは消さない\n");
    else
        CleanFolder(kNamDir, kNamKeep, 2);
    // Loaded DAZ state is forgotten only after a full restore. The catalog is registered again in
    // either case, as the IR and NAM steps may have changed their libraries.
    if (EfxReset_RestoreDaz() == 0)
        DazPrm_ForgetLoaded();
    if (DazCatalog_Reregister() != 0)
        std::printf("[EfxReset] 静的部の作り直しに失敗\n");
    FxEditLock_Unlock();
}

void EfxReset_ResumeRestore(void)
{
    if (!Exists(kMarker))
        return;
    std::printf("[EfxReset] 前回の DAZ 書き戻しが中断している。やり直す\n");
    // The marker stays when the source is unusable, so each later start-up asks again.
    if (!SourceUsable()) {
        std::printf("[EfxReset] 書き戻し元が無いためやり直せない: %s\n", kSourceDir);
        return;
    }
    Refill();
}

void EfxReset_CheckDazList(void)
{
    // A pending restore belongs to EfxReset_ResumeRestore, and its folder may have no list yet.
    if (Exists(kMarker))
        return;
    if (DazSlotList_CheckVersion() != 1)
        return;
    std::printf("[EfxReset] DAZ のスロット表が本体の版に合わないため、出荷状態へ書き戻す\n");
    EfxReset_RestoreDaz();
}
