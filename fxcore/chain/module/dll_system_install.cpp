// Binding a type id to a unit: blank, routing, DAZ, NAM or IR model, or module.
#include "fxcore/chain/module/dll_system.h"

#include "fxcore/chain/builtin/fx_blank.h"
#include "fxcore/chain/builtin/fx_daz_head.h"
#include "fxcore/chain/builtin/fx_daz_rig.h"
#include "fxcore/chain/builtin/fx_ir.h"
#include "fxcore/chain/builtin/fx_nam.h"
#include "fxcore/chain/builtin/routing_fx.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/models/ir_ui_info.h"
#include "fxcore/models/kir.h"
#include "fxcore/models/knam.h"
#include "fxcore/models/nam_ui_info.h"
#include "fxcore/nam/engines/nam_engine.h"

#include <cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Turns a type id into a working unit by releasing what the unit held and then choosing an
// installer by blank id, routing id or file extension. Each installer sets the unit's getter and
// parameter information; DAZ and NAM models also need an instance from a limited pool. On success
// DllSystem_InstallUnit runs the getter so that the engine receives the new package. On failure it
// binds the blank effect, so the unit still has a valid package.
constexpr const char* kDazDir = "/usr/local/R382/daz_data/";
constexpr const char* kNamDir = "/usr/local/R382/nam_data/";
constexpr uint32_t kNamChannels = 3;
constexpr uint32_t kNamWeights = 1871;

bool EndsWith(const char* s, const char* tail, std::size_t minLen)
{
    // The minimum length asks for at least one character before the extension: "a.kdna" has 6 and
    // passes, ".kdna" has 5 and does not.
    const std::size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= minLen && n >= t && std::strcmp(s + n - t, tail) == 0;
}

// What the unit holds now: a DAZ or NAM package keeps its pool instance.
bool HoldsModel(uint32_t unit)
{
    // The getter identifies the kind of effect, so a new effect that uses the pool must be added
    // here, or TakeInstance may free its instance while in use.
    const FxPackageGetter g = DllSystem_GetUnitGetter(unit);
    return g == FxDazRig_GetPackage || g == FxDazHead_GetPackage || g == FxNam_GetPackage;
}

// The unit's instance; when none is free, units that hold no model give theirs back first.
int32_t TakeInstance(uint32_t unit)
{
    int32_t inst = DazPool_Alloc(unit);
    if (inst >= 0)
        return inst;
    // Instances can remain with units that have since moved to another kind of effect. They are
    // reclaimed only when the first attempt fails, and this unit is left out.
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (u != unit && !HoldsModel(u))
            DazPool_Free(u);
    return DazPool_Alloc(unit);
}

uint32_t InstallDaz(uint32_t unit, const char* fileName)
{
    char path[320];
    std::snprintf(path, sizeof path, "%s%s", kDazDir, fileName);
    KdnaFile file{};
    const uint32_t rc = Kdna_Open(path, &file);
    if (rc != 0) {
        std::printf("[DllSystem] kdna open failed: %s (%s)\n", Kdna_ErrorText(rc), path);
        return 1;
    }
    const uint32_t arch = file.arch_id;
    if (arch < 1 || arch > 3) {
        std::printf("[DllSystem] 未知の arch_id=%u (%s)\n", arch, path);
        Kdna_Close(&file);
        return 1;
    }
    const int32_t inst = TakeInstance(unit);
    if (inst < 0) {
        std::printf("[DllSystem] DAZ インスタンスの空きが無い unit=%d (確保数=%d)\n", static_cast<int>(unit),
                    kDazPoolInstances);
        Kdna_Close(&file);
        return 1;
    }
    DazCoreInstance* rec = DazPrm_GetInstance(uint32_t(inst));
    // A failed bind is reported but does not stop the install.
    if (DazPrm_Bind(rec, &file) != 0)
        std::printf("[DllSystem] パラメトリック段なしで続行 (%s)\n", path);
    DazPrm_LoadLoudness(rec, &file);
    // For the amp architecture a missing cabinet table is not an error either; the built-in
    // response is used.
    if (arch == kKdnaArchAmp && DazPrm_LoadCabTable(rec, &file) != 0)
        std::printf("[DllSystem] TBLB が無いため内蔵 cab FIR を使用 (%s)\n", path);
    char* uidf = nullptr;
    if (Kdna_GetText(&file, "UIDF", &uidf) != 0 || !uidf) {
        std::printf("[DllSystem] UIDF セクションが無い (%s)\n", path);
        Kdna_Close(&file);
        // The instance was taken above, so this late failure has to give it back.
        DazPool_Free(unit);
        return 1;
    }
    DllSystem_SetUnitCategory(unit, kCatDaz);
    // The getter must be set before DllSystem_ApplyUnitInfo, which calls it to learn which
    // parameters exist.
    DllSystem_SetUnitGetter(unit, arch == kKdnaArchAmp ? FxDazRig_GetPackage : FxDazHead_GetPackage);
    DllSystem_ApplyUnitInfo(unit, uidf);
    Kdna_Close(&file);
    // The core is requested last, after each step that can still fail.
    DazPrm_SetCore(rec, path, arch);
    return 0;
}

float NamGain(const KnamFile* file, uint32_t type, const char* path)
{
    char* info = nullptr;
    float gain = 1.0f;
    if (Knam_GetText(file, "INFO", &info) != 0 || !info) {
        std::printf("[DllSystem] INFO セクションが無いため loudness 補正なし (%s)\n", path);
    } else {
        // The default equals the reference level, so a missing or non-numeric loudness gives a
        // gain of 1.
        double db = -13.5;
        if (cJSON* j = cJSON_Parse(info)) {
            const cJSON* v = cJSON_GetObjectItemCaseSensitive(j, "loudness_db");
            if (cJSON_IsNumber(v))
                db = v->valuedouble;
            cJSON_Delete(j);
        }
        // The constant is ln(10) / 20, which turns decibels into a linear factor. A model at -19.5
        // dB is 6 dB under the reference and gets about 2.0.
        gain = std::exp(static_cast<float>(-13.5 - db) * 0.115129255f);
        // Written as a negated comparison so that NaN also ends up at 0.01. The range is 40 dB
        // either way.
        if (!(gain >= 0.01f))
            gain = 0.01f;
        else if (gain > 100.0f)
            gain = 100.0f;
    }
    const uint8_t gear = DllSystem_GetGearKind(type);
    // Gear kinds 1 and 2 get about 3.5 dB and 3 dB extra. This comes after the limit, so the
    // result can exceed 100.
    if (gear == 1)
        gain *= 1.4962356f;
    else if (gear == 2)
        gain *= 1.4125376f;
    return gain;
}

uint32_t InstallNam(uint32_t unit, uint32_t type, const char* fileName)
{
    char path[320];
    std::snprintf(path, sizeof path, "%s%s", kNamDir, fileName);
    KnamFile file{};
    const uint32_t rc = Knam_Open(path, &file);
    if (rc != 0) {
        std::printf("[DllSystem] knam open failed: %s (%s)\n", Knam_ErrorText(rc), path);
        return 1;
    }
    // One fixed network shape is accepted; a file with another topology, channel count or weight
    // count is refused before an instance is taken.
    if (file.topology != kKnamTopologyA2Lite || file.channels != kNamChannels ||
        file.weight_count != kNamWeights) {
        std::printf("[DllSystem] 非対応のモデル topology=%u(%s) ch=%u weights=%u (%s)\n", file.topology,
                    file.topology == kKnamTopologyA2Lite ? "A2_Lite_v1" : "unknown", file.channels,
                    file.weight_count, path);
        Knam_Close(&file);
        return 1;
    }
    const int32_t inst = TakeInstance(unit);
    if (inst < 0) {
        std::printf("[DllSystem] コアインスタンスの空きが無い unit=%d (確保数=%d)\n", static_cast<int>(unit),
                    kDazPoolInstances);
        Knam_Close(&file);
        return 1;
    }
    NamEngine_SetLevel(inst, NamGain(&file, type, path));
    DllSystem_SetUnitGetter(unit, FxNam_GetPackage);
    DllSystem_ApplyUnitInfo(unit, NamUiInfo_Load());
    // Set after DllSystem_ApplyUnitInfo, because that call overwrites the category with the number
    // from the JSON.
    DllSystem_SetUnitCategory(unit, kCatNam);
    Knam_Close(&file);
    NamEngine_SetRequestedPath(inst, path);
    return 0;
}

uint32_t InstallIr(uint32_t unit, const char* fileName)
{
    DllSystem_SetUnitGetter(unit, FxIr_GetPackage);
    DllSystem_ApplyUnitInfo(unit, IrUiInfo_Load());
    DllSystem_SetUnitCategory(unit, kCatIr);
    // The response is only requested here and takes no pool instance, so this installer has no
    // failure path.
    Kir_SetRequested(unit, fileName);
    return 0;
}

uint32_t InstallRegistered(uint32_t unit, uint32_t type)
{
    if (!DllSystem_IsRegistered(type)) {
        for (int i = 0; i < 3; ++i)
            std::printf("invalid typeNum %8x \n\n\n\n", type);
        std::printf("[DllSystem] Error: TypeNum 0x%08X not found in list.\n", type);
        return 1;
    }
    const char* file = DllSystem_GetFileName(type);
    if (!file)
        return 1;
    if (EndsWith(file, ".kdna", 6))
        return InstallDaz(unit, file);
    if (EndsWith(file, ".knam", 6))
        return InstallNam(unit, type, file);
    if (EndsWith(file, ".kir", 5))
        return InstallIr(unit, file);
    // Any other name is treated as a module; DllSystem_LoadModule adds the folder and extension
    // itself.
    return DllSystem_LoadModule(unit, type, file) == 0 ? 0u : 1u;
}

}  // namespace

void DllSystem_ClearUnitMemory(uint32_t unit)
{
    FxUnitCtx* ctx = FxUnitCtx_Get(unit);
    if (!ctx)
        return;
    std::memset(ctx->data, 0, kUnitSliceBytes);
    // The external RAM slice is cleared by its own recorded size, while the data slice has the
    // fixed size kUnitSliceBytes.
    std::memset(ctx->exram->base, 0, ctx->exram->size);
    *ctx->unitWord = 0;
}

uint32_t DllSystem_InstallUnit(uint32_t unit, uint32_t type)
{
    if (unit >= kUnitCount)
        return 1;
    // Unloading comes first because it waits for a walk that may still be calling into the old
    // package, before the memory that package works on is cleared.
    DllSystem_UnloadUnit(unit);
    DazPool_Free(unit);
    DllSystem_ClearUnitMemory(unit);
    Kir_ForgetLoaded(unit);

    uint32_t failed = 0;
    if (type == kTypeBlank) {
        DllSystem_SetUnitGetter(unit, FxBlank_GetPackage);
        DllSystem_SetUnitCategory(unit, 0);
        DllSystem_ClearPrmInfo(unit);
    } else if (FxPackageGetter g = RoutingFx_GetterOf(type)) {
        DllSystem_ClearPrmInfo(unit);
        DllSystem_SetUnitGetter(unit, g);
        DllSystem_SetUnitCategory(unit, kCatRouting);
        DllSystem_LoadUnitInfo(unit, RoutingFx_NameOf(type));
    } else {
        DllSystem_ClearPrmInfo(unit);
        failed = InstallRegistered(unit, type);
    }
    if (!failed) {
        // Runs the getter even if an installer already did, since this call also resets the
        // callback slots and covers effects whose JSON could not be read.
        DllSystem_RunUnitGetter(unit);
        DllSystem_SetUnitType(unit, type);
        return 0;
    }
    // Removes whatever a failed installer left in the view. The unit then reports type 0, and the
    // missing bit in the patch data tells this apart from a unit that was meant to be blank.
    DllSystem_ClearPrmInfo(unit);
    DllSystem_SetUnitCategory(unit, 0);
    DllSystem_SetUnitType(unit, 0);
    DllSystem_SetUnitGetter(unit, FxBlank_GetPackage);
    DllSystem_RunUnitGetter(unit);
    PatchData_SetMissingUnitBit(unit, 1);
    return 1;
}
