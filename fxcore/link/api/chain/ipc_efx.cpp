// Effect registry and library commands of channel 2.
#include "fxcore/link/api/chain/ipc_efx.h"

#include "common/app_event.h"
#include "common/formats/effect_picture_block.h"
#include "common/formats/ipc_cmd.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/registry/check_effect_overload.h"
#include "fxcore/chain/registry/efx_list.h"
#include "fxcore/chain/registry/efx_list_change.h"
#include "fxcore/chain/registry/efx_usage.h"
#include "fxcore/core/base/event_queue.h"
#include "fxcore/link/api/chain/api_chain.h"
#include "fxcore/link/api/chain/api_ipc_efx.h"
#include "fxcore/link/ipc/api_ipc.h"
#include "fxcore/link/ipc/ipc_req.h"
#include "platform/board/board_path.h"
#include "platform/shm_window/phys_map.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Answers type-list, picture and library requests from channel 2. The two list handlers decode the
// same query and run the same walk under EfxListPatchLock, one for a total and a position, the
// other for a page of entries. The picture handler reads a file into a shared memory block and
// replies with a status. The apply requests do no work here: they post a numbered event. A list
// change has its bytes put in place before its event is posted.
constexpr uint32_t kNoUnit = 14;

// --- type lists --------------------------------------------------------------------------

struct TypeQuery {
    // Number of valid entries in categories, at most 8.
    uint32_t n;
    uint8_t categories[8];
    // Bits of the gear kinds wanted, tested in Passes.
    uint32_t classMask;
    // Index in the filtered listing at which the page begins.
    uint32_t start;
    uint32_t unit;
};

// The caller has checked for kTypeQueryBytes first. The layout is 1 count byte, 8 category bytes
// and three words at 9, 13 and 17, which ends at 21.
TypeQuery ReadQuery(const IpcMessage* m)
{
    TypeQuery q = {};
    // The count comes from the sender, so it is cut to the array's size; 200 becomes 8.
    q.n = m->data[0] > 8 ? 8 : m->data[0];
    std::memcpy(q.categories, m->data + 1, 8);
    q.classMask = IpcMessage_ReadU32(m->data + 9);
    q.start = IpcMessage_ReadU32(m->data + 13);
    q.unit = IpcMessage_ReadU32(m->data + 17);
    return q;
}

// A type of kind 0 passes whatever the mask is. Otherwise one shared bit is enough: kind 2 passes
// mask 6 but not mask 5.
bool Passes(const TypeQuery& q, uint32_t typeId)
{
    const uint8_t a = DllSystem_GetGearKind(typeId);
    return a == 0 || (a & q.classMask) != 0;
}

// Calls fn(typeId, category) for each listed type in listing order; the
// caller holds EfxListPatchLock. Returns the total.
template <typename Fn>
uint32_t Walk(const TypeQuery& q, Fn fn)
{
    // The index given to fn counts only the types that pass, from 0, so both list handlers number
    // the same query alike. A category named twice is walked and counted twice.
    uint32_t total = 0;
    for (uint32_t i = 0; i < q.n; ++i) {
        const uint32_t c = q.categories[i];
        // An unknown category is skipped without ending the walk, so the ones after it are still
        // listed.
        if (c >= kDllCategoryCount)
            continue;
        int32_t count = 0;
        const uint32_t* ids = DllSystem_GetCategoryIds(c, &count);
        for (int32_t k = 0; ids && k < count; ++k)
            if (Passes(q, ids[k]))
                fn(total++, ids[k], c);
    }
    return total;
}

// Scales a load to one byte, where 705 gives 100. The result can go above 100 and stops at 255:
// 1794.225 times the factor is 254.5, the point from which rounding would reach 255.
uint8_t LoadPercent(float load)
{
    if (load <= 0.0f)
        return 0;
    if (load >= 1794.225f)
        return 255;
    return static_cast<uint8_t>(std::lround(load * 0.14184397f));
}

// --- effect picture --------------------------------------------------------------------

EffectPictureBlock* s_Picture = nullptr;

// Maps the block once and keeps the pointer for later requests. A failure leaves s_Picture null,
// so the next request tries again.
bool MapPicture(void)
{
    if (s_Picture)
        return true;
    const int fd = PhysMap_Open();
    if (fd < 0) {
        std::printf("[EffectImage] open(/dev/mem) failed.\n");
        return false;
    }
    void* map = PhysMap_MapFd(fd, kEffectPicturePhys, sizeof(EffectPictureBlock));
    // The mapping stays valid without its descriptor, so the descriptor is closed on both
    // outcomes.
    close(fd);
    if (!map) {
        std::printf("[EffectImage] mmap(0x%08lX) failed.\n", static_cast<unsigned long>(kEffectPicturePhys));
        return false;
    }
    s_Picture = static_cast<EffectPictureBlock*>(map);
    return true;
}

// Only the text from the last dot counts, and case matters. A name with another ending, or with no
// dot, falls to the efx_data folder.
const char* PictureFolder(const char* fileName)
{
    const char* dot = std::strrchr(fileName, '.');
    if (dot && std::strcmp(dot, ".kdna") == 0)
        return "/usr/local/R382/daz_data/";
    if (dot && std::strcmp(dot, ".knam") == 0)
        return "/usr/local/R382/nam_data/";
    if (dot && std::strcmp(dot, ".kir") == 0)
        return "/usr/local/R382/ir_data/";
    return "/usr/local/R382/efx_data/";
}

// 0 when the block now holds the unit's picture, 2 otherwise.
uint32_t WritePicture(uint32_t unit)
{
    if (!MapPicture())
        return 2;
    uint32_t type;
    char fileName[sizeof(DllEntry::fileName)] = {};
    {
        // The name is copied while the lock is held, because the registry's pointer is not to be
        // used after release. The slow file work below then runs without the lock.
        const EfxListPatchLock held;
        type = API_UnitType(unit);
        if (const char* name = DllSystem_GetFileName(type))
            std::snprintf(fileName, sizeof fileName, "%s", name);
    }
    if (!*fileName) {
        std::printf("[EffectImage] unit=%d: type_id=0x%08X not found in DllSystem name list.\n",
                    static_cast<int>(unit), type);
        return 2;
    }
    const char* folder = PictureFolder(fileName);
    const char* dot = std::strrchr(fileName, '.');
    // The picture shares the effect file's base name: "Amp.knam" leads to "nam_data/Amp.lz4".
    const std::size_t baseLen = dot ? static_cast<std::size_t>(dot - fileName) : std::strlen(fileName);
    // At most 63 characters fit beside the closing zero. With a folder of 25 and ".lz4" the path
    // needs no more than 93 bytes of its 160.
    if (baseLen >= 64) {
        std::printf("[EffectImage] unit=%d: file_name \"%s\" too long for base_name buffer.\n",
                    static_cast<int>(unit), fileName);
        return 2;
    }
    char base[64];
    std::memcpy(base, fileName, baseLen);
    base[baseLen] = '\0';
    char path[160];
    std::snprintf(path, sizeof path, "%s%s.lz4", folder, base);
    BoardPath real(path);
    FILE* f = real.ok() ? std::fopen(real.c_str(), "rb") : nullptr;
    if (!f) {
        std::printf("[EffectImage] fopen(%s) failed.\n", path);
        return 2;
    }
    // The old magic goes first, so a refused picture leaves no stale valid block.
    std::memset(s_Picture->magic, 0, 4);
    // Keeps the clearing of the magic ahead of the data writes.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const std::size_t got = std::fread(s_Picture->data, 1, kEffectPictureMax, f);
    uint8_t more;
    // Tries one byte beyond the limit. A file of exactly kEffectPictureMax bytes yields nothing
    // here and fits; one byte more is refused.
    const bool fits = std::fread(&more, 1, 1, f) == 0;
    std::fclose(f);
    // An empty or oversized file ends here with the magic still cleared, so the partial data is
    // not marked as a picture.
    if (got == 0 || !fits) {
        std::printf("[EffectImage] read failed or file too large (%s, %zu bytes read).\n", path, got);
        return 2;
    }
    // Size and data are in place before the magic is set. Moving the magic up would mark a block
    // that is still being filled.
    s_Picture->size = static_cast<uint32_t>(got);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    std::memcpy(s_Picture->magic, "GMGB", 4);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return 0;
}

// --- apply requests -----------------------------------------------------------------------

void Post(uint32_t id, uint32_t flags)
{
    const AppEvent e = AppEvent_Make(kEvSrcMidiApp, 2, id, flags, 0);
    EventQueue_Post(&e);
}

// The sender's first word, or 1 when the request carries fewer than four bytes.
uint32_t Flags(const IpcMessage* m)
{
    return ipc_req::Has(m, 4) ? ipc_req::Word(m, 0) : 1u;
}

}  // namespace

void IpcEfx_EffectTypeCountGet(const IpcMessage* m)
{
    if (!ipc_req::Has(m, kTypeQueryBytes))
        return;
    const TypeQuery q = ReadQuery(m);
    int32_t position = -1;
    uint32_t total;
    {
        const EfxListPatchLock held;
        const uint32_t own = API_UnitType(q.unit);
        total = Walk(q, [&](uint32_t index, uint32_t id, uint32_t) {
            // Keeps the first match, since a type can be met again when its category is repeated.
            // Without a match the reply carries -1 as 0xFFFFFFFF.
            if (position < 0 && q.unit < kNoUnit && id == own)
                position = static_cast<int32_t>(index);
        });
    }
    ipc_req::ReplyWords(IPC_CMD_EffectTypeCountGet, 0, {0, total, static_cast<uint32_t>(position)});
}

void IpcEfx_EffectTypeListGet(const IpcMessage* m)
{
    if (!ipc_req::Has(m, kTypeQueryBytes))
        return;
    const TypeQuery q = ReadQuery(m);
    // Sized for a 20-byte header and 10 entries of 41 bytes, 430 in all. The zero fill also ends
    // the names.
    uint8_t out[20 + kTypeListEntryBytes * kTypeListPage] = {};
    uint32_t k = 0, categoryMask = 0;
    uint32_t total;
    {
        const EfxListPatchLock held;
        const float others = q.unit < kNoUnit ? CheckEffectOverload_SumExcept(q.unit) : 0.0f;
        total = Walk(q, [&](uint32_t index, uint32_t id, uint32_t category) {
            // Set before the page test, so the mask covers the categories of the whole filtered
            // listing and not just of this page.
            categoryMask |= 1u << category;
            // The walk goes on past a full page because the total is still needed. With 25 types
            // and start 20, indexes 20 to 24 are written, k is 5 and the reply has 225 bytes.
            if (index < q.start || k >= kTypeListPage)
                return;
            uint8_t* e = out + 20 + kTypeListEntryBytes * k++;
            IpcMessage_WriteU32(e, id);
            const char* name = DllSystem_GetTypeName(id);
            if (name)
                std::strncpy(reinterpret_cast<char*>(e + 4), name, 31);
            const float load = DllSystem_GetLoad(id);
            // Flags a type whose load, added to the sum taken for this unit, reaches the limit;
            // equality counts as too much.
            e[36] = q.unit < kNoUnit && others + load >= kMaxFxLoad ? 1 : 0;
            e[37] = static_cast<uint8_t>(category);
            e[38] = DllSystem_GetGearKind(id);
            e[39] = LoadPercent(load);
            e[40] = DllSystem_GetSourceFlag(id);
        });
    }
    IpcMessage_WriteU32(out, 0);
    IpcMessage_WriteU32(out + 4, q.start);
    IpcMessage_WriteU32(out + 8, k);
    IpcMessage_WriteU32(out + 12, total);
    IpcMessage_WriteU32(out + 16, categoryMask);
    API_Ipc_SendRes(IPC_CMD_EffectTypeListGet, 0, out, 20 + kTypeListEntryBytes * k);
}

void IpcEfx_EffectImage(const IpcMessage* m)
{
    if (!ipc_req::Has(m, 4))
        return;
    const uint32_t unit = ipc_req::Word(m, 0);
    // The picture is written while the arguments are evaluated, so the block is finished before
    // the reply goes out.
    ipc_req::ReplyWords(IPC_CMD_EffectImage, WritePicture(unit), {unit});
}

// The three list requests differ only in their event number, 4, 5 or 6, and pass the sender's
// flags on.
void IpcEfx_IrListApply(const IpcMessage* m)
{
    Post(4, Flags(m));
}

void IpcEfx_NamListApply(const IpcMessage* m)
{
    Post(5, Flags(m));
}

void IpcEfx_DazListApply(const IpcMessage* m)
{
    Post(6, Flags(m));
}

void IpcEfx_EfxListApply(const IpcMessage*)
{
    Post(7, 0);
}

void IpcEfx_EfxUsageReq(const IpcMessage*)
{
    Post(10, 0);
}

// Replies with the offset, the count read and then the bytes. A request too short for both words
// gets eight zero bytes, so the sender still has an answer.
void IpcEfx_EfxUsageData(const IpcMessage* m)
{
    uint8_t out[8 + kEfxUsageChunk] = {};
    if (!ipc_req::Has(m, 8)) {
        API_Ipc_SendRes(IPC_CMD_EfxUsageData, 0, out, 8);
        return;
    }
    const uint32_t offset = ipc_req::Word(m, 0);
    const uint32_t maximum = ipc_req::Word(m, 1);
    // The sender's maximum can only lower the chunk: 100 asks for 100 bytes, 1000 for 448.
    const uint32_t n = EfxUsage_Read(offset, maximum < kEfxUsageChunk ? maximum : kEfxUsageChunk, out + 8);
    IpcMessage_WriteU32(out, offset);
    IpcMessage_WriteU32(out + 4, n);
    API_Ipc_SendRes(IPC_CMD_EfxUsageData, 0, out, 8 + n);
}

void IpcEfx_EfxListChangeReq(const IpcMessage* m)
{
    const uint32_t s = ipc_req::Has(m, 4) ? ipc_req::Word(m, 0) : 0;
    // The upper limit is tested before the sum, as a size of 0xFFFFFFFF would make 4 + s wrap to
    // 3. The largest change, 476 bytes, needs a message of 480.
    if (!ipc_req::Has(m, 4) || s == 0 || s > kEfxChangeMax || 4 + s > m->length) {
        API_Ipc_NotifyEfxListChangeResult(2, -1);
        return;
    }
    // The bytes must be stored before event 8 is posted, since the event carries none of them. A
    // refused store is reported with 6, a malformed request with 2.
    if (!EfxListChange_Put(m->data + 4, s)) {
        API_Ipc_NotifyEfxListChangeResult(6, -1);
        return;
    }
    Post(8, 0);
}
