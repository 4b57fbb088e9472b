// Stand-ins (see unit_standin.h).
#include "fxcore/chain/unit_standin.h"

#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/tap_tempo.h"
#include "fxcore/core/fx_unit.h"
#include "fxcore/core/shared_word.h"

#include <cstdio>
#include <cstring>






