// NAM benchmark: absent from this build; says so.
#include "fxcore/nam/engines/nam_bench.h"

#include <cstdio>

void NamBench_Run(void)
{
    std::printf("\n[NAM] nambench: このビルドでは無効 (NAM_LITE_ENGINE_SELECT != 3)\n");
}
