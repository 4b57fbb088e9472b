// Patch moves with a resumable order.
#include "fxcore/chain/patch/save_swap.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_store.h"
#include "fxcore/core/base/atomic_file.h"
#include "platform/board/board_path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Moves a patch by copying its neighbours one place towards the gap and storing the moved patch
// last. The moved patch is kept in s_Saved and in the marker file, because its own slot is
// overwritten by the first shift. After each shift the marker is rewritten with the next step, and
// it is removed once the final store is done, so s_Resume can enter s_Run at the recorded step.
// The public move and resume calls hold s_Lock throughout, since the patch buffers and the marker
// buffer are shared.
constexpr const char* kPatchDir = "/usr/local/R382/UserData/Patch";
constexpr const char* kMarker = "/usr/local/R382/UserData/Patch/.moving";
constexpr char kMagic[4] = {'K', 'M', 'O', 'V'};
constexpr uint32_t kVersion = 1;

// The marker: this header, then the moved patch's bytes.
struct MoveMarker {
    char magic[4];
    uint32_t version;
    uint32_t src;
    uint32_t dst;
    uint32_t next;  // the first step not yet done: 0..|dst-src|-1 shifts, then the final store
    uint32_t size;
};

std::mutex s_Lock;
RawPatchFile s_Shift;  // the patch being shifted
RawPatchFile s_Saved;  // the moved patch
uint8_t s_MarkerBuf[sizeof(MoveMarker) + kRawPatchMax];
void (*s_Hook)(void) = nullptr;

void s_Step(void)
{
    if (s_Hook)
        s_Hook();
}

// s_Saved must already hold the moved patch, because its bytes follow the 24-byte header: a patch
// of 1000 bytes gives a marker of 1024. Header and patch go out in one replace call, so the step
// number is always written together with the data needed to finish.
int s_WriteMarker(uint32_t src, uint32_t dst, uint32_t next)
{
    MoveMarker m;
    std::memcpy(m.magic, kMagic, 4);
    m.version = kVersion;
    m.src = src;
    m.dst = dst;
    m.next = next;
    m.size = s_Saved.size;
    std::memcpy(s_MarkerBuf, &m, sizeof m);
    std::memcpy(s_MarkerBuf + sizeof m, s_Saved.data, s_Saved.size);
    if (AtomicFile_Replace(kMarker, s_MarkerBuf, sizeof m + s_Saved.size, nullptr) != kAtomicOk)
        return -1;
    s_Step();
    return 0;
}

int s_RemoveMarker(void)
{
    BoardPath real(kMarker);
    // A marker that is already gone counts as removed, so the call can be repeated.
    if (!real.ok() || (unlink(real.c_str()) != 0 && errno != ENOENT))
        return -1;
    // Syncing the folder pushes the removal itself to disk; without it a power loss could bring
    // the marker back.
    BoardPath dir(kPatchDir);
    int fd = open(dir.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    s_Step();
    return 0;
}

// 1 when a marker exists, 0 when none; with one, *m and s_Saved are filled, or
// -1 when it cannot be used.
int s_ReadMarker(MoveMarker* m)
{
    BoardPath real(kMarker);
    if (!real.ok())
        return -1;
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : -1;
    struct stat st;
    int r = -1;
    // The header is checked before its size field is used to read into s_Saved. The file length
    // must match header plus patch exactly, which rejects a cut or extended marker. next may equal
    // the distance between src and dst, meaning that all shifts are done and only the final store
    // is left.
    if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof *m) && ReadFull(fd, m, sizeof *m) == 0 &&
        std::memcmp(m->magic, kMagic, 4) == 0 &&
        m->version == kVersion && m->src < kPatchCount && m->dst < kPatchCount && m->src != m->dst &&
        m->next <= (m->src < m->dst ? m->dst - m->src : m->src - m->dst) && m->size > 0 &&
        m->size <= kRawPatchMax && st.st_size == static_cast<off_t>(sizeof *m + m->size) &&
        ReadFull(fd, s_Saved.data, m->size) == 0) {
        s_Saved.size = m->size;
        r = 1;
    }
    close(fd);
    return r;
}

// The current patch is a slot number, so once that slot has new contents it is loaded again. Other
// slots need no reload.
void s_Reload(bool reload, uint32_t p)
{
    if (reload && p == g_CurPatchNo)
        PatchChange_Load(p, 0xFFFFFFFFu, 1, 0);
}

// Runs the move from step `next`; s_Saved holds the moved patch.
int32_t s_Run(uint32_t src, uint32_t dst, uint32_t next, bool reload)
{
    const bool up = src < dst;
    const uint32_t steps = up ? dst - src : src - dst;
    for (uint32_t i = next; i < steps; ++i) {
        // Moving 3 to 6 copies 4 to 3, 5 to 4 and 6 to 5, then stores the saved patch in 6. Moving
        // 6 to 3 runs downwards: 5 to 6, 4 to 5, 3 to 4. Each source is read before a later step
        // overwrites it.
        const uint32_t p = up ? src + i : src - i;
        const uint32_t from = up ? p + 1 : p - 1;
        if (s_PatchLoadRaw(from, &s_Shift) != 0) {
            std::printf("[SaveSwap] Move stopped at patch %d (unreadable)\n", static_cast<int>(from));
            return -1;
        }
        if (PatchStoreRaw(p, &s_Shift) != 0) {
            std::printf("[SaveSwap] Move stopped at patch %d (store failed)\n", static_cast<int>(p));
            return -1;
        }
        s_Step();
        s_Reload(reload, p);
        // The marker advances only after the store. If power fails between the two, the resume
        // repeats this step, which is harmless because the slot it reads from has not been changed
        // yet.
        if (s_WriteMarker(src, dst, i + 1) != 0) {
            std::printf("[SaveSwap] Move stopped at patch %d (marker not written)\n", static_cast<int>(p));
            return -1;
        }
    }
    // The marker still exists here, so a failure or power loss leads to this store being done
    // again from the saved bytes.
    if (PatchStoreRaw(dst, &s_Saved) != 0) {
        std::printf("[SaveSwap] Move stopped at patch %d (store failed)\n", static_cast<int>(dst));
        return -1;
    }
    s_Step();
    s_Reload(reload, dst);
    if (s_RemoveMarker() != 0) {
        std::printf("[SaveSwap] Move done, but its marker could not be removed\n");
        return -1;
    }
    return 0;
}

int32_t s_Resume(bool reload)
{
    MoveMarker m;
    int found = s_ReadMarker(&m);
    if (found == 0)
        return 0;
    // An unusable marker offers no step to continue from. It is removed so that it does not make
    // every later SaveSwap stop at its resume check.
    if (found < 0) {
        std::printf("[SaveSwap] Move marker unreadable, removed\n");
        return s_RemoveMarker() == 0 ? 0 : -1;
    }
    std::printf("[SaveSwap] Finishing an interrupted move (Src=%d Dst=%d)\n", static_cast<int>(m.src),
                static_cast<int>(m.dst));
    return s_Run(m.src, m.dst, m.next, reload);
}

}  // namespace

int32_t SaveSwap(uint32_t src, uint32_t dst)
{
    std::lock_guard<std::mutex> g(s_Lock);
    if (src == dst)
        return 0;
    // A pending move must finish first: it uses s_Saved, and a new marker would replace the only
    // record of it.
    if (s_Resume(true) != 0)
        return -1;
    // Reads the whole range as a trial, using s_Shift as scratch, so that an unreadable patch is
    // found before any slot or marker is written.
    for (uint32_t p = std::min(src, dst); p <= std::max(src, dst); ++p) {
        if (s_PatchLoadRaw(p, &s_Shift) != 0) {
            std::printf("[SaveSwap] Move aborted: patch %d is unreadable (Src=%d Dst=%d)\n", static_cast<int>(p),
                        static_cast<int>(src), static_cast<int>(dst));
            return -1;
        }
    }
    if (s_PatchLoadRaw(src, &s_Saved) != 0) {
        std::printf("[SaveSwap] Move aborted: source patch %d is unreadable\n", static_cast<int>(src));
        return -1;
    }
    // The marker must exist before the first shift, which overwrites the source slot.
    if (s_WriteMarker(src, dst, 0) != 0) {
        std::printf("[SaveSwap] Move aborted: the move marker cannot be written\n");
        return -1;
    }
    return s_Run(src, dst, 0, true);
}

int32_t SaveSwap_Resume(void)
{
    std::lock_guard<std::mutex> g(s_Lock);
    return s_Resume(false);
}

void SaveSwap_SetStepHook(void (*hook)(void))
{
    s_Hook = hook;
}
