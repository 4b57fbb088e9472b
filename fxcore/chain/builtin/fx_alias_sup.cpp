// Alias suppression filter of the model modules.
#include "fxcore/chain/builtin/fx_alias_sup.h"

#include "fxcore/core/base/dsp_math.h"
#include "fxcore/core/audio/engine/handoff.h"

#include <cstring>

// Plain 4-byte words without padding: five for hp and ten more.
static_assert(sizeof(FxAliasSupParams) == 15 * 4);
static_assert(sizeof(FxAliasSupState) == 9 * 4);

namespace {

// With g at 1 the filter starts by passing the model output unchanged.
FxAliasSupState ClearedState()
{
    FxAliasSupState s;
    std::memset(&s, 0, sizeof s);
    s.g = 1.0f;
    return s;
}

}  // namespace

void FxAliasSup_Init(FxAliasSupParams* params, FxAliasSupState* state, int32_t enable)
{
    if (!params || !state)
        return;
    DspMath_BiquadDefault(&params->hp, 3, 1000.0f, 0.0f, 0.0f, 0.7071068f);
    FxBiquadCoef lp{};
    DspMath_BiquadDefault(&lp, 0, 1000.0f, 0.0f, 0.0f, 0.7071068f);
    params->floor = 0.0f;
    // The side filter is first-order, so these three coefficients are enough.
    params->lpB0 = lp.b0;
    params->lpB1 = lp.b1;
    params->lpA1 = lp.a1;
    // The pair sums to 1, so a constant power settles at its own value. At 48 kHz, 5 ms is 240
    // samples, and 1 - exp(-1/240) is about 0.004158; the blend rates follow likewise from 2400
    // and 4800 samples.
    params->powIn = 0.00415802f;
    params->powPole = 0.99584198f;
    params->ratio = 0.5f;
    params->rateUp = 0.00041657686f;
    params->rateDown = 0.00020831823f;
    params->enable = enable != 0;
    *state = ClearedState();
}

void FxAliasSup_SetEnable(FxAliasSupParams* params, FxAliasSupState* state, int32_t enable)
{
    if (!params || !state)
        return;
    // Each copy lands between two periods. Switching on, the cleared state goes
    // first; switching off, the enable does: no period runs the filter on a
    // stale state.
    const FxAliasSupState cleared = ClearedState();
    const uint32_t on = enable != 0;
    if (on) {
        Handoff_Copy32(state, &cleared, sizeof cleared);
        Handoff_Copy32(&params->enable, &on, sizeof on);
    } else {
        Handoff_Copy32(&params->enable, &on, sizeof on);
        Handoff_Copy32(state, &cleared, sizeof cleared);
    }
}

void FxAliasSup_Switch(FxHostApi* api, float* fade, FxAliasSupParams* params, FxAliasSupState* state, uint32_t on)
{
    // enable holds 0 or 1, so on must also be exactly 0 or 1 for this test to recognise the
    // present position.
    if (on == params->enable)
        return;
    // Waits for the ramp, so that the change below happens while the module is silent.
    api->smoothFloatTime(fade, 0.0f, 432.0f, 1);
    FxAliasSup_SetEnable(params, state, int32_t(on));
    api->smoothFloatTime(fade, 1.0f, 240.0f, 0);
}

void FxAliasSup_Process(const FxAliasSupParams* params, FxAliasSupState* state, float* buffer, const float* side,
                        int32_t frames)
{
    if (!params || !state || !buffer || !side || !params->enable || frames <= 0)
        return;
    const FxBiquadCoef& c = params->hp;
    FxAliasSupState s = *state;
    for (int32_t n = 0; n < frames; ++n) {
        const float in = side[n];
        const float x = buffer[n];
        const float lp = params->lpB0 * in + params->lpB1 * s.sPrev + params->lpA1 * s.lpPrev;
        s.sPrev = in;
        s.lpPrev = lp;
        s.pAll = in * in * params->powIn + params->powPole * s.pAll;
        s.pLow = lp * lp * params->powIn + params->powPole * s.pLow;
        // With ratio 0.5 and pAll 0.2, the limit is 0.1: pLow 0.12 moves g towards 1, pLow 0.05
        // towards floor. Equality counts as low-dominated, so g returns to 1 in silence.
        if (params->ratio * s.pAll <= s.pLow)
            s.g = s.g + params->rateUp * (1.0f - s.g);
        else
            s.g = s.g + params->rateDown * (params->floor - s.g);
        // The feedback terms are added, so a1 and a2 carry their own sign. The high-pass runs even
        // while g is 1, which keeps its history current for the moment the blend starts to move.
        const float h = c.b0 * x + c.b1 * s.hx1 + c.b2 * s.hx2 + c.a1 * s.hy1 + c.a2 * s.hy2;
        s.hx2 = s.hx1;
        s.hx1 = x;
        s.hy2 = s.hy1;
        s.hy1 = h;
        buffer[n] = s.g * x + (1.0f - s.g) * h;
    }
    *state = s;
}
