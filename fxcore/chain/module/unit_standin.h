#pragma once
// The services that unit install, type change and chain editing call, in one
// include (the stand-ins that were kept here have all landed).
#include "fxcore/chain/registry/check_effect_overload.h"  // CheckEffectOverload
#include "fxcore/chain/abi/fx_package.h"
#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/footswitch/special_fsw.h"  // SpecialFsw_*, FxPrm_IsKind1/IsSpecialToggle
#include "fxcore/core/audio/engine/mute.h"   // Mute_Clear
#include "fxcore/core/audio/dsp/qfunc.h"  // QFunc_ClearUnit

#include <cstdint>

struct KdnaFile;


// Scene records and footswitch assignments that unit install and chain editing use.
#include "fxcore/chain/footswitch/on_off_assign.h"
#include "fxcore/chain/scene/scene_state.h"
#include "fxcore/chain/footswitch/stomp_mode.h"

#include "fxcore/models/rhy_lp.h"  // RhyLp_* of unit install, patch change and tap tempo

