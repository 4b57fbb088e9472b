// Stand-in for the NAM engine: the model passes its input, optionally adding
// a 100 Hz tone, and every call is recorded.
#include "nam_unit_rig.h"

#include "fxcore/nam/engines/nam_engine.h"

#include <cmath>

FakeNamEngine g_FakeNam;

int NamEngine_ApplyUnit(int unit)
{
    g_FakeNam.applied++;
    g_FakeNam.appliedUnit = unit;
    g_FakeNam.order.push_back(1);
    return 0;
}

float NamEngine_GetLevel(int instance)
{
    g_FakeNam.levelInst = instance;
    g_FakeNam.order.push_back(2);
    if (instance < 0 || instance > 2 || !(g_FakeNam.level[instance] > 0.0f))
        return 1.0f;
    return g_FakeNam.level[instance];
}

// The engine entries the chain also names, without effect here.
void NamEngine_SetLevel(int, float) {}
void NamEngine_SetRequestedPath(int, const char*) {}

void NamEngine_Prewarm(int instance)
{
    g_FakeNam.prewarmed++;
    g_FakeNam.prewarmInst = instance;
    g_FakeNam.order.push_back(3);
}

void NamEngine_Process(int instance, const float* input, float* output, int frames)
{
    if (instance < 0 || instance > 2 || frames <= 0)
        return;
    g_FakeNam.calls[instance]++;
    for (int n = 0; n < frames; ++n) {
        output[n] = input[n];
        const double t = double(g_FakeNam.phase[instance]++) / 48000.0;
        if (g_FakeNam.lowTone != 0.0f)
            output[n] += g_FakeNam.lowTone * float(std::sin(2.0 * 3.14159265358979 * 100.0 * t));
    }
}

