#pragma once
// The patch file ("PTCF" with the child chunks TXJ1, TXE1, EDTB, PRM2, PRM3),
// its fixed-slot image and the conversions file -> image -> PatchData -> file.
#include "fxcore/chain/patch/patch_data.h"

#include <cstdint>

constexpr uint32_t kPatchFileMax = 9588;   // the largest file Pack writes
constexpr uint32_t kPatchHdrSize = 448;
constexpr uint32_t kPatchMaxUnits = 32;    // room in the header
constexpr uint32_t kPatchMaxScenes = 8;
constexpr uint32_t kPatchVersion = 4;
constexpr uint32_t kEdtbMax = kSceneCount * kUnitCount * sizeof(UnitPrm);  // 4032
constexpr uint32_t kCommentPartMax = 200;

struct PatchFileFixedHdr {
    char id[4];  // "PTCF"
    uint32_t ckSize;  // file size - 8
    uint32_t version;
    uint32_t usedUnit;
    uint32_t usedScene;
    uint32_t word20;  // 1
    uint8_t zero[8];
    char name[32];
    char sceneName[kPatchMaxScenes][32];
    uint32_t typeId[kPatchMaxUnits];
};
static_assert(sizeof(PatchFileFixedHdr) == kPatchHdrSize);

struct PatchDataChunkHdr {
    char id[4];
    uint32_t ckSize;
};

// Every chunk at a fixed slot; a chunk the file lacks leaves its slot zero.
struct PatchImage {
    PatchFileFixedHdr hdr;
    PatchDataChunkHdr txj1Hdr;
    char txj1[kCommentPartMax];
    PatchDataChunkHdr txe1Hdr;
    char txe1[kCommentPartMax];
    PatchDataChunkHdr edtbHdr;
    uint8_t edtb[kEdtbMax];
    PatchDataChunkHdr prm2Hdr;
    uint8_t prm2[sizeof(TotalSetting)];
    PatchDataChunkHdr prm3Hdr;
    uint8_t prm3[sizeof(FunctionSetting)];
};
static_assert(sizeof(PatchImage) == kPatchFileMax);
static_assert(offsetof(PatchImage, txe1Hdr) == 656);
static_assert(offsetof(PatchImage, edtbHdr) == 864);
static_assert(offsetof(PatchImage, prm2Hdr) == 4904);
static_assert(offsetof(PatchImage, prm3Hdr) == 5028);

// File bytes to image with every check; 0, or -1 (dst is then not to be used).
int32_t ConvertPatch(PatchImage* dst, const uint8_t* src, uint32_t srcSize);
// Image to PatchData; 0 or -1 (fields written before the failing step stay written).
int32_t Unpack(PatchData* out, const PatchImage* in);
// PatchData to file bytes; dst holds kPatchFileMax bytes. The file size, or -1.
int32_t Pack(uint8_t* dst, const PatchData* in);
