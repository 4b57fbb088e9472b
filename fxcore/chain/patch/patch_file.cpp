// Patch file conversions. All three work in caller buffers and allocate nothing.
#include "fxcore/chain/patch/patch_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Moves a patch between its file bytes, a fixed-slot image and the editable record. ConvertPatch
// checks the header, walks the child chunks in whatever order they come and copies each known one
// into its slot. Unpack then turns the image into a PatchData, with stricter counts and tolerance
// for short payloads. Pack goes straight from PatchData to file bytes, without an image, in one
// fixed chunk order.
static const char kIdPtcf[4] = {'P', 'T', 'C', 'F'};
static const char kIdTxj1[4] = {'T', 'X', 'J', '1'};
static const char kIdTxe1[4] = {'T', 'X', 'E', '1'};
static const char kIdEdtb[4] = {'E', 'D', 'T', 'B'};
static const char kIdPrm2[4] = {'P', 'R', 'M', '2'};
static const char kIdPrm3[4] = {'P', 'R', 'M', '3'};

static constexpr uint32_t kSceneBlockBytes = kUnitCount * sizeof(UnitPrm);  // 1008
static constexpr uint32_t kPrm3LevelEnd = 3328;  // payloads shorter than this lack the level words

static uint32_t s_Rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

static bool s_IdIs(const void* p, const char id[4])
{
    return std::memcmp(p, id, 4) == 0;
}

// --- file to image -------------------------------------------------------------------

int32_t ConvertPatch(PatchImage* dst, const uint8_t* src, uint32_t srcSize)
{
    if (!dst || !src) {
        std::printf("[ConvertPatch] Error: dst or src is NULL\n");
        return -1;
    }
    // Slots of absent chunks must read as zero with ckSize 0, since Unpack takes its lengths from
    // them. Clearing before the checks also keeps a rejected file from leaving an earlier image in
    // dst.
    std::memset(dst, 0, sizeof *dst);
    if (srcSize < kPatchHdrSize) {
        std::printf("[ConvertPatch] Error: srcSize(%u) < sizeof(PatchFileFixedHdr)(%u)\n", srcSize,
                    kPatchHdrSize);
        return -1;
    }
    PatchFileFixedHdr in;
    std::memcpy(&in, src, sizeof in);
    if (!s_IdIs(in.id, kIdPtcf)) {
        std::printf("[ConvertPatch] Error: Invalid PtcfCkId (%.4s)\n", in.id);
        return -1;
    }
    if (in.ckSize == 0) {
        std::printf("[ConvertPatch] Error: PtcFCkHdr.ckSize is 0\n");
        return -1;
    }

    PatchFileFixedHdr& h = dst->hdr;
    std::memcpy(h.id, in.id, 4);
    h.ckSize = in.ckSize;
    h.version = in.version;
    h.word20 = in.word20;
    if (in.usedUnit > kPatchMaxUnits) {
        std::printf("[ConvertPatch] Error: usedUnit(%u) > MAX(%u)\n", in.usedUnit, kPatchMaxUnits);
        return -1;
    }
    if (in.usedScene > kPatchMaxScenes) {
        std::printf("[ConvertPatch] Error: usedScene(%u) > MAX(%u)\n", in.usedScene, kPatchMaxScenes);
        return -1;
    }
    h.usedUnit = in.usedUnit;
    h.usedScene = in.usedScene;
    std::memcpy(h.name, in.name, sizeof h.name);
    std::memcpy(h.sceneName, in.sceneName, in.usedScene * sizeof h.sceneName[0]);
    std::memcpy(h.typeId, in.typeId, in.usedUnit * sizeof h.typeId[0]);

    // ckSize counts from byte 8, so the 440 header bytes after that point are taken off to get the
    // bytes of child chunks: 9580 gives 9140. A ckSize of 439 wraps in the unsigned subtraction,
    // and the cast turns it into -1 for the test below.
    int64_t sizeRem = static_cast<int32_t>(in.ckSize - (kPatchHdrSize - 8));
    if (sizeRem < 0) {
        std::printf("[ConvertPatch] Error: sizeRem(%d) < 0. PtcFCkHdr.ckSize: %u, childChunkOffset: %u\n",
                    static_cast<int>(sizeRem), in.ckSize, kPatchHdrSize);
        return -1;
    }
    if (sizeRem == 0)
        return 0;

    std::size_t pos = kPatchHdrSize;
    for (;;) {
        // pos never passes srcSize: it starts at 448, which was checked, and moves only over
        // payloads found to fit. The subtraction therefore cannot wrap.
        std::size_t left = srcSize - pos;
        if (left < sizeof(PatchDataChunkHdr)) {
            std::printf("[ConvertPatch] Error: Not enough space for ChunkHdr. end-p(%u) < "
                        "sizeof(PatchDataChunkHdr)(%u)\n",
                        static_cast<unsigned>(left), static_cast<unsigned>(sizeof(PatchDataChunkHdr)));
            return -1;
        }
        PatchDataChunkHdr ck;
        std::memcpy(ck.id, src + pos, 4);
        ck.ckSize = s_Rd32(src + pos + 4);
        const uint8_t* payload = src + pos + sizeof ck;
        left -= sizeof ck;
        // The payload is measured against the bytes really supplied, not against sizeRem, so a
        // file header that claims too much cannot cause a read past src.
        if (left < ck.ckSize) {
            std::printf("[ConvertPatch] Error: Not enough space for Chunk data (%.4s). end-p(%u) < "
                        "hdr.ckSize(%u)\n",
                        ck.id, static_cast<unsigned>(left), ck.ckSize);
            return -1;
        }

        if (s_IdIs(ck.id, kIdEdtb)) {
            dst->edtbHdr = ck;
            if (ck.ckSize > sizeof dst->edtb) {
                std::printf("[ConvertPatch] Error: EditBufCk size(%u) > buffer size(%u)\n", ck.ckSize,
                            static_cast<unsigned>(sizeof dst->edtb));
                return -1;
            }
            std::memcpy(dst->edtb, payload, ck.ckSize);
        } else if (s_IdIs(ck.id, kIdPrm2)) {
            dst->prm2Hdr = ck;
            if (ck.ckSize > sizeof dst->prm2) {
                std::printf("[ConvertPatch] Error: PatchParamCk size(%u) > buffer size(%u)\n", ck.ckSize,
                            static_cast<unsigned>(sizeof dst->prm2));
                return -1;
            }
            std::memcpy(dst->prm2, payload, ck.ckSize);
        } else if (s_IdIs(ck.id, kIdPrm3)) {
            dst->prm3Hdr = ck;
            if (ck.ckSize > sizeof dst->prm3) {
                std::printf("[ConvertPatch] Error: PatchFunctionCk size(%u) > buffer size(%u)\n",
                            ck.ckSize, static_cast<unsigned>(sizeof dst->prm3));
                return -1;
            }
            std::memcpy(dst->prm3, payload, ck.ckSize);
        } else if (s_IdIs(ck.id, kIdTxj1) || s_IdIs(ck.id, kIdTxe1)) {
            const bool first = s_IdIs(ck.id, kIdTxj1);
            PatchDataChunkHdr& slot = first ? dst->txj1Hdr : dst->txe1Hdr;
            char* text = first ? dst->txj1 : dst->txe1;
            // Text is cut to 200 bytes instead of being refused, and the slot header records the
            // kept length: a chunk of 260 bytes gives keep 200.
            int32_t n = static_cast<int32_t>(ck.ckSize);
            uint32_t keep = n > 0 ? std::min<uint32_t>(ck.ckSize, kCommentPartMax) : 0u;
            std::memcpy(slot.id, ck.id, 4);
            slot.ckSize = keep;
            std::memcpy(text, payload, keep);
        }
        // Any other id is skipped.

        sizeRem -= static_cast<int64_t>(sizeof ck) + ck.ckSize;
        // The full chunk length has been taken off even if its text was cut, as the next header
        // follows the whole payload. With 9140 left, a 200-byte TXJ1 leaves 8932. A last chunk
        // that overshoots the declared size still ends the walk with success.
        if (sizeRem < 1)
            return 0;
        pos += sizeof ck + ck.ckSize;
    }
}

// --- image to PatchData ------------------------------------------------------------------

static void s_CopyName(char* out33, const char* in32)
{
    std::memcpy(out33, in32, 32);
    out33[32] = '\0';
}

// Appends the text of a comment part up to its first zero byte.
static std::size_t s_AppendText(char* out, std::size_t at, const char* text, uint32_t ckSize)
{
    std::size_t n = std::min<uint32_t>(ckSize, kCommentPartMax);
    const void* z = std::memchr(text, 0, n);
    if (z)
        n = static_cast<std::size_t>(static_cast<const char*>(z) - text);
    // The cap needs at to be no more than kCommentMax, or the subtraction would wrap. The returned
    // position is where the next part goes: three letters padded with zeros give 3, and TXE1 joins
    // directly after them.
    n = std::min(n, kCommentMax - at);
    std::memcpy(out + at, text, n);
    return at + n;
}

int32_t Unpack(PatchData* out, const PatchImage* in)
{
    if (!out || !in) {
        std::printf("[Unpack] Error: NULL pointer\n");
        return -1;
    }
    const PatchFileFixedHdr& h = in->hdr;
    if (h.usedUnit != kUnitCount) {
        std::printf("[Unpack] Error: usedUnit(%d) > MAX\n", static_cast<int>(h.usedUnit));
        return -1;
    }
    if (h.usedScene != kSceneCount) {
        std::printf("[Unpack] Error: usedSene(%d) > MAX\n", static_cast<int>(h.usedScene));
        return -1;
    }
    out->usedUnit = h.usedUnit;
    out->usedScene = h.usedScene;
    s_CopyName(out->name, h.name);
    for (uint32_t s = 0; s < kSceneCount; ++s)
        s_CopyName(out->sceneName[s], h.sceneName[s]);
    std::memset(out->sceneName[4], 0, sizeof out->sceneName[4]);

    const uint32_t edtb = in->edtbHdr.ckSize;
    if (edtb > kEdtbMax) {
        std::printf("[Unpack] Error: EDTB payload(%d) > struct buffer(%zu)\n", static_cast<int>(edtb),
                    static_cast<std::size_t>(kEdtbMax));
        return -1;
    }
    std::memset(out->unit, 0, sizeof out->unit);
    // Only whole scene blocks are taken, and the memset leaves the other scenes zero. A payload of
    // 2500 bytes gives 2 blocks, so 2016 bytes are copied and the last 484 ignored.
    const uint32_t blocks = std::min(edtb / kSceneBlockBytes, kSceneCount);
    std::memcpy(out->unit, in->edtb, blocks * kSceneBlockBytes);

    const int32_t prm2 = static_cast<int32_t>(in->prm2Hdr.ckSize);
    if (prm2 < 0 || prm2 > static_cast<int32_t>(sizeof(TotalSetting))) {
        std::printf("[Unpack] Error: PRM2 payload(%d) > sizeof(TotalSetting)(%zu)\n", prm2,
                    sizeof(TotalSetting));
        return -1;
    }
    std::memset(&out->totalSetting, 0, sizeof out->totalSetting);
    std::memcpy(&out->totalSetting, in->prm2, static_cast<std::size_t>(prm2));

    const int32_t prm3 = static_cast<int32_t>(in->prm3Hdr.ckSize);
    if (prm3 < 0 || prm3 > static_cast<int32_t>(sizeof(FunctionSetting))) {
        std::printf("[Unpack] Error: PRM3 payload(%d) > sizeof(FunctionSetting)(%zu)\n", prm3,
                    sizeof(FunctionSetting));
        return -1;
    }
    std::memset(&out->functionSetting, 0, sizeof out->functionSetting);
    std::memcpy(&out->functionSetting, in->prm3, static_cast<std::size_t>(prm3));
    // All output levels become 100 if the payload ends early, because the zeros left by the memset
    // would otherwise stand as levels. A length of 3327 gives the default, 3328 keeps the stored
    // words.
    if (prm3 < static_cast<int32_t>(kPrm3LevelEnd))
        for (uint32_t& level : out->functionSetting.outLevel)
            level = 100;

    std::memset(out->comment, 0, sizeof out->comment);
    std::size_t at = s_AppendText(out->comment, 0, in->txj1, in->txj1Hdr.ckSize);
    s_AppendText(out->comment, at, in->txe1, in->txe1Hdr.ckSize);
    return 0;
}

// --- PatchData to file ----------------------------------------------------------------------

static uint8_t* s_PutChunk(uint8_t* p, const char id[4], const void* payload, uint32_t n, uint32_t ckSize)
{
    // ckSize is the padded length and must be at least n. With n 50 and ckSize 52 the next chunk
    // starts 60 bytes on, and the 2 spare bytes keep the zeros from Pack's memset.
    std::memcpy(p, id, 4);
    std::memcpy(p + 4, &ckSize, 4);
    if (n)
        std::memcpy(p + 8, payload, n);
    return p + 8 + ckSize;  // the padding is already zero
}

static uint32_t s_Pad4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

int32_t Pack(uint8_t* dst, const PatchData* in)
{
    // The record holds 14 units per block: more would be read from beyond it.
    if (!dst || !in || in->usedUnit > kUnitCount || in->usedScene > kSceneCount)
        return -1;
    // The whole 9588 bytes are cleared whatever the final size, so dst must have that room.
    std::memset(dst, 0, kPatchFileMax);

    PatchFileFixedHdr h = {};
    std::memcpy(h.id, kIdPtcf, 4);
    h.version = kPatchVersion;
    h.usedUnit = in->usedUnit;
    h.usedScene = in->usedScene;
    h.word20 = 1;
    std::memcpy(h.name, in->name, sizeof h.name);
    for (uint32_t s = 0; s < in->usedScene; ++s)
        std::memcpy(h.sceneName[s], in->sceneName[s], sizeof h.sceneName[s]);
    // The header's types come from scene 0 alone; PatchGetUnitTypes uses this list to answer
    // without reading the EDTB chunk.
    for (uint32_t u = 0; u < in->usedUnit; ++u)
        h.typeId[u] = in->unit[0][u].word[1];

    uint8_t* p = dst + kPatchHdrSize;
    const uint32_t n = static_cast<uint32_t>(strnlen(in->comment, kCommentMax));
    // A comment of 250 characters splits into 200 and 50, the second stored with ckSize 52. Both
    // text chunks are written even when empty, with ckSize 0.
    const uint32_t n1 = std::min(n, kCommentPartMax);
    const uint32_t n2 = n - n1;
    p = s_PutChunk(p, kIdTxj1, in->comment, n1, s_Pad4(n1));
    p = s_PutChunk(p, kIdTxe1, in->comment + n1, n2, s_Pad4(n2));

    const uint32_t perScene = in->usedUnit * static_cast<uint32_t>(sizeof(UnitPrm));
    const uint32_t edtb = in->usedScene * perScene;
    // EDTB does not go through s_PutChunk because its payload is gathered scene by scene: only
    // usedUnit units of each are copied, so fewer than 14 leave no gaps in the file.
    std::memcpy(p, kIdEdtb, 4);
    std::memcpy(p + 4, &edtb, 4);
    p += 8;
    for (uint32_t s = 0; s < in->usedScene; ++s, p += perScene)
        std::memcpy(p, in->unit[s], perScene);

    p = s_PutChunk(p, kIdPrm2, &in->totalSetting, sizeof in->totalSetting, sizeof in->totalSetting);
    p = s_PutChunk(p, kIdPrm3, &in->functionSetting, sizeof in->functionSetting, sizeof in->functionSetting);

    const uint32_t total = static_cast<uint32_t>(p - dst);
    // The header goes in last because its size word depends on the padded text lengths. With an
    // empty comment the file is 9188 bytes and ckSize 9180.
    h.ckSize = total - 8;
    std::memcpy(dst, &h, sizeof h);
    return static_cast<int32_t>(total);
}
