// DAZ engine stand-in.
#include "support/fxcore/fake_daz_engine.h"

#include "fxcore/nam/engines/daz_amp_engine.h"
#include "fxcore/nam/engines/daz_head_engine.h"

// Replaces the amp and head engine entry points with calls that write to, or read from, one shared
// global. Loads and prewarms are counted per engine, index 0 for amp and 1 for head, while
// loadInst and loadPath keep just the latest load of either. Both Process functions run the same
// scale-and-offset loop.
FakeDazEngine g_FakeDaz;

namespace {

int Load(int which, int instance, const char* path)
{
    // Counted before failLoad is looked at, so a refused load counts too.
    ++g_FakeDaz.loads[which];
    g_FakeDaz.loadInst = instance;
    g_FakeDaz.loadPath = path ? path : "";
    return g_FakeDaz.failLoad ? -1 : 0;
}

void Run(int instance, const float* input, float* output, int frames)
{
    // Outside instances 0..2 the output buffer stays untouched.
    if (instance < 0 || instance > 2 || frames <= 0)
        return;
    for (int i = 0; i < frames; ++i)
        output[i] = g_FakeDaz.scale * input[i] + g_FakeDaz.offset;
}

}  // namespace

int DazAmpEngine_Build(void) { return 0; }
bool DazAmpEngine_BuildSlot(int) { return true; }
int DazAmpEngine_LoadWeights(int instance, const char* path) { return Load(0, instance, path); }
void DazAmpEngine_Prewarm(int) { ++g_FakeDaz.prewarms[0]; }
void DazAmpEngine_Process(int instance, const float* input, float* output, int frames)
{
    Run(instance, input, output, frames);
}

int DazHeadEngine_Build(void) { return 0; }
bool DazHeadEngine_BuildSlot(int) { return true; }
int DazHeadEngine_LoadWeights(int instance, const char* path) { return Load(1, instance, path); }
void DazHeadEngine_Prewarm(int) { ++g_FakeDaz.prewarms[1]; }
void DazHeadEngine_Process(int instance, const float* input, float* output, int frames)
{
    Run(instance, input, output, frames);
}
