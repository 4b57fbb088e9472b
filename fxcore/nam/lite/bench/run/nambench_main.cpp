// nambench: prepares the benchmark once and runs it once.
#include "fxcore/nam/lite/bench/bench_state.h"
#include "fxcore/nam/lite/bench/run/bench_run.h"

int main()
{
    nam_lite_fast::bench_prepare();
    nam_lite_fast::bench_run();
    return 0;
}
