// Unit install and type change.
#include "fxcore/chain/module/type_change.h"
#include "fxcore/chain/builtin/fx_bypass.h"

#include "fxcore/chain/module/dll_system.h"
#include "fxcore/chain/builtin/fx_blank.h"
#include "fxcore/chain/registry/fx_category.h"
#include "fxcore/chain/builtin/fx_daz_head.h"
#include "fxcore/chain/builtin/fx_daz_rig.h"
#include "fxcore/chain/abi/fx_edit_lock.h"
#include "fxcore/chain/builtin/fx_ir.h"
#include "fxcore/chain/builtin/fx_nam.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/builtin/routing_fx.h"
#include "fxcore/chain/module/type_memory.h"
#include "fxcore/chain/module/unit_standin.h"
#include "fxcore/core/audio/thread/audio_process.h"
#include "fxcore/core/audio/engine/engine_gains.h"
#include "fxcore/core/audio/engine/fx_unit.h"
#include "fxcore/core/audio/engine/output.h"
#include "fxcore/core/audio/engine/routing.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/daz/daz_pool.h"
#include "fxcore/models/daz/daz_prm.h"
#include "fxcore/models/ir_ui_info.h"
#include "fxcore/models/daz/kdna.h"
#include "fxcore/models/kir.h"
#include "fxcore/models/knam.h"
#include "fxcore/models/nam_ui_info.h"
#include "fxcore/nam/engines/nam_engine.h"
#include "fxcore/chain/edit/fx_prm.h"

#include <cJSON.h>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kDazDir = "/usr/local/R382/daz_data/";
constexpr const char* kNamDir = "/usr/local/R382/nam_data/";
constexpr uint32_t kNamChannels = 3;
constexpr uint32_t kNamWeights = 1871;

uint32_t s_Priority[kUnitCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
uint32_t s_LastReleased = 0;

uint32_t Bit(uint32_t unit)
{
    return 1u << unit;
}

bool EndsWith(const char* s, const char* tail, std::size_t minLen)
{
    const std::size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= minLen && n >= t && std::strcmp(s + n - t, tail) == 0;
}

// What the unit holds now: a DAZ or NAM package keeps its pool instance.
bool HoldsModel(uint32_t unit)
{
    const FxPackageGetter g = DllSystem_GetUnitGetter(unit);
    return g == FxDazRig_GetPackage || g == FxDazHead_GetPackage || g == FxNam_GetPackage;
}

// The unit's instance; when none is free, units that hold no model give theirs back first.
int32_t TakeInstance(uint32_t unit)
{
    int32_t inst = DazPool_Alloc(unit);
    if (inst >= 0)
        return inst;
    for (uint32_t u = 0; u < kUnitCount; ++u)
        if (u != unit && !HoldsModel(u))
            DazPool_Free(u);
    return DazPool_Alloc(unit);
}

void MoveToFront(uint32_t unit)
{
    uint32_t i = 0;
    while (i < kUnitCount && s_Priority[i] != unit)
        ++i;
    if (i == kUnitCount)
        return;
    for (; i > 0; --i)
        s_Priority[i] = s_Priority[i - 1];
    s_Priority[0] = unit;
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
    if (DazPrm_Bind(rec, &file) != 0)
        std::printf("[DllSystem] パラメトリック段なしで続行 (%s)\n", path);
    DazPrm_LoadLoudness(rec, &file);
    if (arch == kKdnaArchAmp && DazPrm_LoadCabTable(rec, &file) != 0)
        std::printf("[DllSystem] TBLB が無いため内蔵 cab FIR を使用 (%s)\n", path);
    char* uidf = nullptr;
    if (Kdna_GetText(&file, "UIDF", &uidf) != 0 || !uidf) {
        std::printf("[DllSystem] UIDF セクションが無い (%s)\n", path);
        Kdna_Close(&file);
        DazPool_Free(unit);
        return 1;
    }
    DllSystem_SetUnitCategory(unit, kCatDaz);
    DllSystem_SetUnitGetter(unit, arch == kKdnaArchAmp ? FxDazRig_GetPackage : FxDazHead_GetPackage);
    DllSystem_ApplyUnitInfo(unit, uidf);
    Kdna_Close(&file);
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
        double db = -13.5;
        if (cJSON* j = cJSON_Parse(info)) {
            const cJSON* v = cJSON_GetObjectItemCaseSensitive(j, "loudness_db");
            if (cJSON_IsNumber(v))
                db = v->valuedouble;
            cJSON_Delete(j);
        }
        gain = std::exp(static_cast<float>(-13.5 - db) * 0.115129255f);
        if (!(gain >= 0.01f))
            gain = 0.01f;
        else if (gain > 100.0f)
            gain = 100.0f;
    }
    const uint8_t gear = DllSystem_GetGearKind(type);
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
    return DllSystem_LoadModule(unit, type, file) == 0 ? 0u : 1u;
}

void SetOnOffAll(uint32_t unit, uint32_t on)
{
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        g_CurPatch.unit[b][unit].word[0] = on;
}

}  // namespace

void DllSystem_ClearUnitMemory(uint32_t unit)
{
    FxUnitCtx* ctx = FxUnitCtx_Get(unit);
    if (!ctx)
        return;
    std::memset(ctx->data, 0, kUnitSliceBytes);
    std::memset(ctx->exram->base, 0, ctx->exram->size);
    *ctx->unitWord = 0;
}

uint32_t DllSystem_InstallUnit(uint32_t unit, uint32_t type)
{
    if (unit >= kUnitCount)
        return 1;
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
        DllSystem_RunUnitGetter(unit);
        DllSystem_SetUnitType(unit, type);
        return 0;
    }
    DllSystem_ClearPrmInfo(unit);
    DllSystem_SetUnitCategory(unit, 0);
    DllSystem_SetUnitType(unit, 0);
    DllSystem_SetUnitGetter(unit, FxBlank_GetPackage);
    DllSystem_RunUnitGetter(unit);
    PatchData_SetMissingUnitBit(unit, 1);
    return 1;
}

void TypeChange_ApplyCategoryMasks(uint32_t unit, uint32_t type)
{
    if (unit >= kUnitCount)
        return;
    const uint32_t cat = DllSystem_GetUnitType(unit) == type ? DllSystem_GetUnitCategory(unit)
                                                             : static_cast<uint32_t>(FxCategory_OfType(type));
    PatchData_SetWordMaskBit(3, unit, cat == 11);
    PatchData_SetWordMaskBit(4, unit, 0);
}

uint32_t TypeChange_IsLocked(uint32_t unit)
{
    if (unit >= kUnitCount)
        return 1;
    const int cat = FxCategory_OfType(PatchData_GetUnitType(unit));
    if (cat == 11 && !PatchData_IsInWordMask(3, unit))
        return 1;
    if (cat == 30 && !PatchData_IsInWordMask(6, unit))
        return 1;
    if (cat == 31 && !PatchData_IsInWordMask(5, unit))
        return 1;
    return PatchData_IsOverloadUnit(unit) || PatchData_IsMissingUnit(unit) || PatchData_IsResetUnit(unit);
}

uint32_t TypeChange(uint32_t unit, uint32_t type)
{
    if (unit >= kUnitCount)
        return unit;
    // The checks run under the lock, so no other edit can place a second
    // splitter, mixer, send or return between the check and the install.
    FxEditLock_Lock("TypeChange");
    const uint32_t others = ~Bit(unit);
    const bool sendBusy = (PatchData_GetAssignMask(0) & others) != 0;
    const bool returnBusy = (PatchData_GetAssignMask(2) & others) != 0;
    if (!Routing_CanPlace(static_cast<int32_t>(unit), type) || (type == kTypeSend && sendBusy) ||
        (type == kTypeReturn && returnBusy) || (type == kTypeFxLoop && (sendBusy || returnBusy))) {
        FxEditLock_Unlock();
        return unit;
    }

    RhyLp_NotifyMode(0);
    RhyLp_ReqStopIfBusy();
    FxUnitCtx* ctx = FxUnitCtx_Get(unit);
    const uint32_t scene = g_CurScene < kUnitBlockCount ? g_CurScene : 0;
    const uint32_t oldOn = UnitPrm_GetLiveOnOff(unit);
    const uint32_t oldType = g_CurPatch.unit[scene][unit].word[1];
    const bool carry = !(FxPrm_IsKind1(unit) || FxPrm_IsSpecialToggle(unit)) && oldType != kTypeBlank;

    Engine_FadeOutUnitWord4(ctx);
    Output2_FadeOut();
    EngineGains_FadeOutGate();
    Engine_ParkUnit(ctx);
    Engine_WaitParked();
    QFunc_ClearUnit(ctx, nullptr);

    MoveToFront(unit);
    PatchData_SetMissingUnitBit(unit, 0);
    DllSystem_InstallUnit(unit, type);
    AudioProcess_RequestResync();

    TypeChange_ApplyCategoryMasks(unit, type);
    const uint32_t cat = DllSystem_GetUnitCategory(unit);
    if (cat == 30)
        PatchData_SetWordMask(6, Bit(unit));
    else
        PatchData_SetWordMaskBit(6, unit, 0);
    if (cat == 31)
        PatchData_SetWordMask(5, Bit(unit));
    else
        PatchData_SetWordMaskBit(5, unit, 0);
    if (cat == 4)
        PatchData_SetAssignMask(8, Bit(unit));
    else
        PatchData_SetAssignMaskBit(8, unit, 0);

    // Units waiting in the ResetUnit mask, in priority order.
    uint32_t order[kUnitCount];
    std::memcpy(order, s_Priority, sizeof order);
    uint32_t released = 0, extra = 0;
    for (uint32_t u : order) {
        if (!PatchData_IsResetUnit(u))
            continue;
        const uint32_t span = DllSystem_GetUnitSpan(PatchData_GetUnitType(u));
        const uint32_t room = 15u - PatchData_GetUsedUnit() - extra;
        if (u == unit || room > span - 1u) {
            PatchData_SetResetUnitBit(u, 0);
            MoveToFront(u);
            released |= Bit(u);
            extra += span - 1u;
        }
    }
    s_LastReleased = released;

    for (uint32_t m = 0; m < 4; ++m)
        PatchData_SetAssignMaskBit(m, unit, 0);
    if (type == kTypeSend || type == kTypeFxLoop)
        PatchData_SetAssignMask(0, Bit(unit));
    if (type == kTypeReturn || type == kTypeFxLoop)
        PatchData_SetAssignMask(2, Bit(unit));
    Routing_OnUnitType(unit, type);
    Routing_BuildOrder();

    const bool routingUnit = Routing_IsSplitterAny(type) || Routing_IsMixer(type);
    if (routingUnit || (type == kTypeBlank && oldType != kTypeBlank)) {
        SetOnOffAll(unit, 1);
    } else if (oldType == kTypeBlank && type != kTypeBlank) {
        SetOnOffAll(unit, 0);
        g_CurPatch.unit[scene][unit].word[0] = 1;
    }

    TypeMemory_Store(oldType, unit);
    for (uint32_t b = 0; b < kUnitBlockCount; ++b)
        g_CurPatch.unit[b][unit].word[1] = type;

    const uint32_t oldMask = PatchData_GetOverloadUnit();
    const uint32_t newMask = CheckEffectOverload(s_Priority, oldMask, 0);
    if (newMask != oldMask) {
        std::printf("[TypeChange] effectOverloadUnit changed: 0x%04X -> 0x%04X (unitNum=%d newVal=%u)\n", oldMask,
                    newMask, static_cast<int>(unit), type);
        PatchData_SetOverloadUnit(newMask);
    }

    TypeMemory_Restore(type, unit);

    QFunc_ClearUnit(ctx, nullptr);
    Engine_SetFlags(kEngineFlagReinitUnit);
    g_LiveUnitPrm[unit] = g_CurPatch.unit[scene][unit];
    Engine_ReinitUnit(ctx);
    Engine_ClearFlags(kEngineFlagReinitUnit);

    const bool special = FxPrm_IsKind1(unit) || FxPrm_IsSpecialToggle(unit);
    if (special)
        SetOnOffAll(unit, 0);
    if (carry && !routingUnit && !special && !TypeChange_IsLocked(unit) && type != kTypeBlank &&
        UnitPrm_GetLiveOnOff(unit) != oldOn) {
        Smooth_Disable();
        g_LiveUnitPrm[unit].word[0] = oldOn;
        const FxPrmDesc* r0 = DllSystem_GetEffectPrmTbl(unit, 0);
        if (r0 && r0->onChange)
            r0->onChange(ctx, FxHostApi_Get());
        Smooth_Enable();
    }

    SceneState_RefreshUnit(unit);
    Engine_FadeInUnitWord4(ctx);
    FxBypass_Apply();
    EngineGains_FadeInGate();
    FxEditLock_Unlock();
    return unit;
}

const uint32_t* TypeChange_GetPriority(void)
{
    return s_Priority;
}

void TypeChange_ResetPriority(void)
{
    for (uint32_t u = 0; u < kUnitCount; ++u)
        s_Priority[u] = u;
    s_LastReleased = 0;
}

uint32_t TypeChange_GetLastReleased(void)
{
    return s_LastReleased;
}
