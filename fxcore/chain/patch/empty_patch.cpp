// The empty patch.
#include "fxcore/chain/patch/empty_patch.h"
#include "fxcore/core/base/notify.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/patch/patch_file.h"
#include "fxcore/chain/patch/patch_change.h"
#include "fxcore/chain/patch/patch_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Builds a default patch record, packs it to file form and converts that into a template image,
// once per run. EmptyPatch_Make unpacks the template into a scratch record and packs it again for
// PatchStore, while EmptyPatch_Apply hands the template straight to PatchChange.
std::once_flag s_Once;
PatchImage s_Template;
// Guards s_Scratch and s_ScratchFile from unpacking to storing; it is released before the reload
// and the notification.
std::mutex s_ScratchLock;
PatchData s_Scratch;
uint8_t s_ScratchFile[kPatchFileMax];

// A 28-character name padded with spaces, bytes 28..32 zero.
void s_SetName(char* out33, const char* text)
{
    std::memset(out33, 0, 33);
    std::memset(out33, ' ', kPatchNameLen);
    // Text over 28 characters is cut, so the zero bytes behind it stay.
    std::memcpy(out33, text, std::min(std::strlen(text), static_cast<std::size_t>(kPatchNameLen)));
}

void s_Build(void)
{
    static PatchData rec;
    EmptyPatch_Fill(&rec);
    static uint8_t file[kPatchFileMax];
    int32_t n = Pack(file, &rec);
    // A failure leaves an all-zero template for good, because call_once does not run s_Build again
    // after a normal return.
    if (n <= 0 || ConvertPatch(&s_Template, file, static_cast<uint32_t>(n)) != 0)
        std::memset(&s_Template, 0, sizeof s_Template);
}

}  // namespace

void EmptyPatch_Fill(PatchData* out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    s_SetName(out->name, "Empty");
    static const char* const kScenes[kSceneCount] = {"A", "B", "C", "D"};
    for (uint32_t s = 0; s < kSceneCount; ++s)
        s_SetName(out->sceneName[s], kScenes[s]);
    out->usedUnit = kUnitCount;
    out->usedScene = kSceneCount;
    // Word 1, the type, stays 0 from the memset, so these units are blank.
    for (uint32_t s = 0; s < kSceneCount; ++s)
        for (uint32_t u = 0; u < kUnitCount; ++u)
            out->unit[s][u].word[0] = 1;
    out->totalSetting.word[kTsPatchLevel] = 100;
    out->totalSetting.word[kTsTempo] = 120;
    FunctionSetting& fn = out->functionSetting;
    for (uint32_t u = 0; u < kUnitCount; ++u) {
        fn.sceneUnit[u].stompVariant = 3;
        fn.stompVariant[u].word[0] = 1;
    }
    for (uint32_t& level : fn.outLevel)
        level = 100;
    fn.word4372 = 4;
    fn.pedalMode = 1;
    fn.pedal[0].toe = 100;
    fn.pedal[1].toe = 100;
    fn.mode2 = 1;
}

void EmptyPatch_Init(void)
{
    std::call_once(s_Once, s_Build);
}

const PatchImage* EmptyPatch_GetTemplate(void)
{
    EmptyPatch_Init();
    return &s_Template;
}

int32_t EmptyPatch_Make(uint32_t n)
{
    int32_t ret;
    {
        std::lock_guard<std::mutex> g(s_ScratchLock);
        ret = Unpack(&s_Scratch, EmptyPatch_GetTemplate());
        if (ret == 0) {
            s_SetName(s_Scratch.name, "Empty");
            int32_t size = Pack(s_ScratchFile, &s_Scratch);
            ret = size > 0 ? PatchStore(n, s_ScratchFile, static_cast<uint32_t>(size), 1) : -1;
        }
    }
    if (ret != 0) {
        std::printf("[Make Empty Patch] Save FAILED (ret=%d)\n", static_cast<int>(ret));
        return -1;
    }
    // The running patch was just overwritten in the store, so it is loaded again; 0xFFFFFFFF as
    // prevNo keeps its unsaved edits from being stored over the empty patch.
    if (n == g_CurPatchNo)
        PatchChange_Load(n, 0xFFFFFFFFu, 1, 1);
    Notify_PatchDump(n);
    return 0;
}

void EmptyPatch_Apply(void)
{
    // g_StoredPatch is left alone, so the current patch counts as edited wherever it now differs
    // from that copy.
    PatchChange(EmptyPatch_GetTemplate(), g_CurPatchNo, 0xFFFFFFFFu, 1, 0);
    Notify_PatchDump(g_CurPatchNo);
}
