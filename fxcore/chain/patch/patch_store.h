#pragma once
// The patch store: PATCH%03d.kptc files of patches 0..199 under UserData/Patch,
// read raw or as images, written through the data-store writer; store, store
// as another number, names and unit types of stored patches.
#include <cstdint>

struct PatchData;
struct PatchImage;

constexpr uint32_t kRawPatchMax = 40960;

struct RawPatchFile {
    uint8_t data[kRawPatchMax];
    uint32_t size;  // valid bytes
};

// The instrument path of patch n's file (out holds at least 64 bytes).
void PatchStore_FilePath(uint32_t n, char* out, uint32_t size);

// Reads patch n whole (1..40960 bytes); 0, or -1 with the size word 0.
int32_t s_PatchLoadRaw(uint32_t n, RawPatchFile* raw);
// Patch n as an image; an unreadable or unconvertible file gives the empty
// patch (0 when the file itself was taken, -1 otherwise).
int32_t PatchLoad(uint32_t n, PatchImage* image);
int32_t PatchLoadRawFile(uint32_t n, RawPatchFile* raw);
// Store raw bytes as patch n and wait; 0, or -1 when not written.
int32_t PatchStoreRaw(uint32_t n, const RawPatchFile* raw);
int32_t PatchRawCopy(uint32_t src, uint32_t dst);
// Stores a patch file of `avail` bytes as patch n: its length is the header's
// ckSize + 8, at most 9588 and at most avail. sync waits for the write.
int32_t PatchStore(uint32_t n, const uint8_t* bytes, uint32_t avail, int sync);
// Packs and queues (not waiting).
int32_t PatchStoreFrom(uint32_t n, const PatchData* patch);
int32_t PatchStoreCurrent(void);
// Packs the current patch and waits for the write; 0 or -1.
int32_t PatchStoreCurrentSync(void);
// Copies the engine-side scene states, scene-slot modes, on/off-assign banks
// and routing state into the edit buffer (FxEditLock held by the caller).
void PatchStore_CopyBack(void);
// Stores the current patch as n, then makes n current and loads it; 0, or -1
// (nothing changes) when the store failed.
int32_t PatchSaveAs(uint32_t n);
void PatchGetName(uint32_t n, char out[33]);
void SceneGetName(uint32_t n, uint32_t scene, char out[33]);
int32_t PatchGetUnitTypes(uint32_t n, uint32_t* out, int32_t count);
