// Test module that needs a function nothing provides.
#include "fxcore/chain/abi/fx_package.h"

extern "C" void efx_test_function_nobody_has(void);

extern "C" __attribute__((visibility("default"))) void GetFxPackage(FxPackage* pkg)
{
    efx_test_function_nobody_has();
    pkg->count = 2;
}
