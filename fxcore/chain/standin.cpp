// Stand-ins (see standin.h).
#include "fxcore/chain/standin.h"

#include "fxcore/chain/empty_patch.h"
#include "fxcore/chain/fx_edit_lock.h"
#include "fxcore/chain/global.h"
#include "fxcore/chain/patch_data.h"
#include "fxcore/chain/patch_file.h"
#include "fxcore/chain/patch_store.h"
#include "fxcore/core/routing.h"

#include <cstring>
#include <mutex>


// Gives the patch-selected notification an empty weak body, so its callers link and the call does
// nothing until a strong definition is linked.
__attribute__((weak)) void API_Ipc_NotifyPatchSelected(uint32_t) {}
