// The host function table; chain/module/fx_host_table.cpp fills its entries.
#include "fxcore/chain/abi/fx_host_api.h"

namespace {

FxHostApi s_Api;

}  // namespace

FxHostApi* FxHostApi_Get(void)
{
    return &s_Api;
}

void FxHostApi_SetBuffer(float* buffer)
{
    __atomic_store_n(&s_Api.buffer, buffer, __ATOMIC_RELAXED);
}
