#pragma once
// An IR cabinet unit in the engine's own unit memory and host table, driven
// period by period from the test thread: the audio side's ramp and hand-off
// service, then the module's process call; a deferred-call tick every three
// periods (4 ms at 64 frames).
#include "fxcore/chain/abi/fx_host_api.h"
#include "fxcore/chain/builtin/fx_ir.h"
#include "fxcore/chain/abi/fx_unit_ctx.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/core/audio/engine/handoff.h"
#include "fxcore/core/audio/engine/engine_direct_writes.h"
#include "fxcore/core/audio/dsp/qfunc.h"
#include "fxcore/core/audio/engine/smooth.h"
#include "fxcore/models/kir.h"
#include "fxcore/chain/module/fx_host_table.h"

#include <cstring>
#include <string>

struct IrUnitRig {
    uint32_t unit;
    FxUnitCtx* ctx;
    FxHostApi* api;
    float buf[128];
    uint64_t periods = 0;

    explicit IrUnitRig(uint32_t u) : unit(u)
    {
        FxUnitCtx_Init();
        FxHostTable_Fill();
        QFunc_ClearAll();
        Smooth_ClearFloatSlots();
        Handoff_SetConsumer(0);
        ctx = FxUnitCtx_Get(u);
        api = FxHostApi_Get();
        std::memset(ctx->coe, 0, kUnitSliceBytes);
        std::memset(ctx->data, 0, kUnitSliceBytes);
        FxPackage pkg{};
        FxIr_GetPackage(&pkg);
        std::memset(&g_LiveUnitPrm[u], 0, sizeof g_LiveUnitPrm[u]);
        for (uint32_t r = 0; r < pkg.count; ++r)
            g_LiveUnitPrm[u].word[r] = pkg.table[r].init;
        g_LiveUnitPrm[u].word[0] = 1;
        Smooth_Enable();
    }
    FxIrCoe* Coe() const { return reinterpret_cast<FxIrCoe*>(ctx->coe); }
    // As the engine installs a unit: direct writes around init and on/off.
    void Init(const char* irFile)
    {
        Kir_ForgetLoaded(unit);
        Kir_SetRequested(unit, irFile);
        Smooth_Disable();
        Engine_SetDirectWrites();
        FxIr_Init(ctx, api);
        FxIr_OnOff(ctx, api);
        Engine_ClearDirectWrites();
        Smooth_Enable();
    }
    void Set(uint32_t record, uint32_t value, FxCallbackFn onChange)
    {
        g_LiveUnitPrm[unit].word[record] = value;
        onChange(ctx, api);
    }
    void Period(const float* left, const float* right)
    {
        std::memcpy(buf, left, 64 * sizeof(float));
        std::memcpy(buf + 64, right, 64 * sizeof(float));
        FxHostApi_SetBuffer(buf);
        Smooth_FloatProcess();
        Handoff_Service32();
        FxIr_Process(ctx, api);
        if (++periods % 3 == 0)
            QFunc_Tick();
    }
    void Silence(uint32_t n)
    {
        const float z[64] = {};
        for (uint32_t i = 0; i < n; ++i)
            Period(z, z);
    }
};
