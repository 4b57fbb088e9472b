// The patch store.
#include "fxcore/chain/patch/patch_store.h"

#include "fxcore/chain/settings/data_store.h"
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_name.h"
#include "fxcore/chain/patch/patch_part.h"
#include "fxcore/core/audio/engine/routing.h"
#include "platform/board/board_path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads stored patches from disk and sends new ones to the data store. PatchLoad goes from file
// bytes through ConvertPatch to an image; the storing calls mostly pack a PatchData and pass the
// bytes on, either waiting for the write or only queueing it. Name and type queries answer from
// the edit buffer for the current patch and from the file header for others.
constexpr const char* kPatchDir = "/usr/local/R382/UserData/Patch";

std::mutex s_LoadLock;  // the loader's raw buffer
RawPatchFile s_LoadRaw;
std::mutex s_CopyLock;  // the raw copy's buffer
RawPatchFile s_CopyRaw;
std::mutex s_PackLock;  // the pack buffer
uint8_t s_PackBuf[kPatchFileMax];

// Opens patch n's file for reading; -1 when n is out of range or it does not open.
int s_Open(uint32_t n)
{
    if (n >= kPatchCount)
        return -1;
    char path[64];
    PatchStore_FilePath(n, path, sizeof path);
    BoardPath real(path);
    return real.ok() ? open(real.c_str(), O_RDONLY | O_CLOEXEC) : -1;
}

// The first 448 bytes of patch n's file; 0, or -1 when the file is shorter or unreadable.
int s_ReadHeader(uint32_t n, PatchFileFixedHdr* hdr)
{
    int fd = s_Open(n);
    if (fd < 0)
        return -1;
    int r = ReadFull(fd, hdr, sizeof *hdr);
    close(fd);
    return r;
}

int32_t s_StorePatch(uint32_t n, const PatchData* patch, int sync)
{
    // The lock covers the store call as well as Pack, because both use s_PackBuf.
    std::lock_guard<std::mutex> g(s_PackLock);
    int32_t size = Pack(s_PackBuf, patch);
    if (size < 0)
        return -1;
    return PatchStore(n, s_PackBuf, static_cast<uint32_t>(size), sync);
}

}  // namespace

void PatchStore_CopyBack(void)
{
    PatchPart_StoreAll();
    uint32_t routing;
    if (Routing_StoreState(&routing))
        PatchData_SetRouting(&routing);
}

void PatchStore_FilePath(uint32_t n, char* out, uint32_t size)
{
    std::snprintf(out, size, "%s/PATCH%03u.kptc", kPatchDir, n);
}

int32_t s_PatchLoadRaw(uint32_t n, RawPatchFile* raw)
{
    if (!raw)
        return -1;
    raw->size = 0;
    int fd = s_Open(n);
    if (fd < 0)
        return -1;
    struct stat st;
    int32_t r = -1;
    // The size is tested before the read, as nothing else bounds what goes into the 40960-byte
    // buffer. raw->size is set only after ReadFull returns 0, so a failure leaves it 0.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kRawPatchMax &&
        ReadFull(fd, raw->data, static_cast<std::size_t>(st.st_size)) == 0) {
        raw->size = static_cast<uint32_t>(st.st_size);
        r = 0;
    }
    close(fd);
    return r;
}

int32_t PatchLoad(uint32_t n, PatchImage* image)
{
    if (!image)
        return -1;
    std::memset(image, 0, sizeof *image);
    // A number out of range leaves the image zero; the empty template is used only for failures
    // after this test.
    if (n >= kPatchCount) {
        std::printf("[PatchLoad] Error: Invalid PatchNumber (PatchNo: %d)\n", static_cast<int>(n));
        return -1;
    }
    std::lock_guard<std::mutex> g(s_LoadLock);
    if (s_PatchLoadRaw(n, &s_LoadRaw) != 0) {
        std::printf("[PatchLoad] Error: s_PatchLoadRaw failed (PatchNo: %d)\n", static_cast<int>(n));
    } else if (ConvertPatch(image, s_LoadRaw.data, s_LoadRaw.size) != 0) {
        std::printf("[PatchLoad] Error: Chunk conversion failed.\n");
    } else {
        return 0;
    }
    // The template replaces whatever ConvertPatch had already copied before it failed, so the
    // caller gets a whole image along with the -1.
    std::memcpy(image, EmptyPatch_GetTemplate(), sizeof *image);
    return -1;
}

int32_t PatchLoadRawFile(uint32_t n, RawPatchFile* raw)
{
    int32_t r = s_PatchLoadRaw(n, raw);
    if (r != 0)
        std::printf("[PatchLoadRawFile] Error: s_PatchLoadRaw failed (PatchNo: %d)\n", static_cast<int>(n));
    return r;
}

int32_t PatchStoreRaw(uint32_t n, const RawPatchFile* raw)
{
    if (!raw || raw->size == 0 || raw->size > kRawPatchMax)
        return -1;
    return DataStore_StoreSync(kDataStorePatch, n, raw->data, raw->size);
}

int32_t PatchRawCopy(uint32_t src, uint32_t dst)
{
    // A buffer and lock apart from the loader's let PatchLoad go on while this call waits for the
    // write. The bytes are copied without conversion.
    std::lock_guard<std::mutex> g(s_CopyLock);
    if (PatchLoadRawFile(src, &s_CopyRaw) != 0)
        return -1;
    return PatchStoreRaw(dst, &s_CopyRaw);
}

int32_t PatchStore(uint32_t n, const uint8_t* bytes, uint32_t avail, int sync)
{
    if (!bytes || avail < sizeof(PatchDataChunkHdr))
        return -1;
    uint32_t ckSize;
    std::memcpy(&ckSize, bytes + 4, sizeof ckSize);
    // Added in 64 bits, a ckSize of 0xFFFFFFFF gives 4294967303 and is refused; in 32 bits it
    // would wrap to 7 and pass. Bytes after ckSize + 8 are not stored.
    const uint64_t size = static_cast<uint64_t>(ckSize) + 8;
    if (size > kPatchFileMax || size > avail)
        return -1;
    return sync ? DataStore_StoreSync(kDataStorePatch, n, bytes, size)
                : DataStore_StoreAsync(kDataStorePatch, n, bytes, size);
}

int32_t PatchStoreFrom(uint32_t n, const PatchData* patch)
{
    return s_StorePatch(n, patch, 0);
}

int32_t PatchStoreCurrent(void)
{
    // The edit buffer is packed as it stands; the parts' working copies are included only once
    // they have been put back, as PatchStore_CopyBack does.
    return s_StorePatch(g_CurPatchNo, &g_CurPatch, 0);
}

int32_t PatchStoreCurrentSync(void)
{
    return s_StorePatch(g_CurPatchNo, &g_CurPatch, 1);
}

int32_t PatchSaveAs(uint32_t n)
{
    if (n >= kPatchCount)
        return -1;
    // Copying back first puts the working copies into the stored file. The store waits for the
    // write because n is loaded again at the end, and the current number changes only once the
    // store has succeeded.
    PatchStore_CopyBack();
    if (s_StorePatch(n, &g_CurPatch, 1) != 0) {
        std::printf("[PatchSaveAs] Store failed, the edits stay (PatchNo: %d)\n", static_cast<int>(n));
        return -1;
    }
    g_CurPatchNo = n;
    PatchChange_Load(n, 0xFFFFFFFFu, 1, 1);
    return 0;
}

void PatchGetName(uint32_t n, char out[33])
{
    if (!out)
        return;
    std::memset(out, 0, 33);
    PatchFileFixedHdr hdr;
    if (n == g_CurPatchNo)
        std::memcpy(out, g_CurPatch.name, 32);
    else if (s_ReadHeader(n, &hdr) == 0)
        std::memcpy(out, hdr.name, 32);
    // With no readable file, out is still zero here, so the result is 28 spaces and not an empty
    // string.
    PatchName_Sanitize(out);
}

void SceneGetName(uint32_t n, uint32_t scene, char out[33])
{
    if (!out)
        return;
    std::memset(out, 0, 33);
    if (scene >= kSceneCount)
        return;
    PatchFileFixedHdr hdr;
    // Unlike the patch name, scene names are returned unfiltered, and an unreadable file gives an
    // empty string.
    if (n == g_CurPatchNo)
        std::memcpy(out, g_CurPatch.sceneName[scene], 32);
    else if (s_ReadHeader(n, &hdr) == 0)
        std::memcpy(out, hdr.sceneName[scene], 32);
}

int32_t PatchGetUnitTypes(uint32_t n, uint32_t* out, int32_t count)
{
    if (!out || count <= 0)
        return 0;
    // A count of 20 is cut to 14. Both sources below give the types of scene 0 for a file written
    // by Pack.
    const uint32_t k = std::min<uint32_t>(static_cast<uint32_t>(count), kUnitCount);
    if (n == g_CurPatchNo) {
        for (uint32_t u = 0; u < k; ++u)
            out[u] = g_CurPatch.unit[0][u].word[1];
        return static_cast<int32_t>(k);
    }
    PatchFileFixedHdr hdr;
    if (s_ReadHeader(n, &hdr) != 0)
        return 0;
    for (uint32_t u = 0; u < k; ++u)
        out[u] = hdr.typeId[u];
    return static_cast<int32_t>(k);
}
