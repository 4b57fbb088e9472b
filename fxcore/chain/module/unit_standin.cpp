// Stand-ins (see unit_standin.h).
#include "fxcore/chain/module/unit_standin.h"

#include "fxcore/chain/patch/patch_data.h"
#include "fxcore/chain/footswitch/tap_tempo.h"
#include "fxcore/core/audio/engine/engine_units.h"
#include "fxcore/core/base/shared_word.h"

#include <cstdio>
#include <cstring>






