// Fixed-point input conditioning.
#include "fxcore/core/audio/engine/input_blend.h"

#include "fxcore/core/base/q31.h"

#include <cstring>

namespace {

// Filters an input pair in fixed point and merges it into one signal, written to both channels
// with its sign turned. Each sample passes a DC blocker and a biquad; the left channel's level
// after the DC blocker drives a peak hold, which moves the blend from scaled left to right.
// InputBlend_Init must run first, as the coefficients are zero until then. Each path has its own
// PathState, so paths share only the coefficients.
constexpr int32_t W(uint32_t bits)
{
    return static_cast<int32_t>(bits);
}

struct Coefs {
    int32_t dcB0, dcB1, dcA1;
    int32_t bq[2][5];  // per channel: b0, b1, b2, a1, a2
    int32_t envFb, envIn, decay, threshold, slope, clamp, weight;
};

const Coefs kCoefs = {
    W(0x1FFF76C0), W(0xE0008940), W(0x1FFEED80),
    {{W(0x0AE15ED8), W(0xFDEFFC34), W(0xFFDF5300), W(0x11962660), W(0x05B8F474)},
     {W(0x0A82126C), W(0xFE6B1B0C), W(0xFFCE13A4), W(0x118AEAA0), W(0x05B925F8)}},
    W(0x00000000), W(0x7FFFFFFF), W(0x7FFE2999), W(0x4CAF56EC), W(0x339278FF), W(0x65AC8C5F), W(0x08660E8B),
};

struct PathState {
    int32_t env;
    int32_t hold;
    int32_t dcX[2], dcY[2];
    int32_t bqX1[2], bqX2[2], bqY1[2], bqY2[2];
};

Coefs s_C;
PathState s_Path[kInputBlendPaths];

// Coefficients are stored at a quarter of their value (0x1FFF76C0 stands for just under 1.0); this
// restores the scale and clips the overflow.
inline int32_t Times4(int32_t v)
{
    return Q31_Sat(static_cast<int64_t>(v) * 4);
}

}  // namespace

void InputBlend_Init(void)
{
    s_C = kCoefs;
    std::memset(s_Path, 0, sizeof s_Path);
}

void InputBlend_ResetPath(uint32_t path)
{
    if (path < kInputBlendPaths)
        std::memset(&s_Path[path], 0, sizeof s_Path[path]);
}

int32_t InputBlend_GetHold(uint32_t path)
{
    return path < kInputBlendPaths ? s_Path[path].hold : 0;
}

void InputBlend_Process(uint32_t path, int32_t* left, int32_t* right)
{
    if (path >= kInputBlendPaths)
        return;
    PathState& p = s_Path[path];
    const Coefs& c = s_C;
    int32_t* ch[2] = {left, right};
    for (int n = 0; n < 64; ++n) {
        int32_t l1r1[2], l2r2[2];
        for (int k = 0; k < 2; ++k) {
            const int32_t x = ch[k][n];
            int32_t s = Q31_Mul(c.dcB0, x);
            // dcB1 is the exact negative of dcB0, so a constant input cancels out.
            s = Q31_Add(s, Q31_Mul(c.dcB1, p.dcX[k]));
            s = Q31_Add(s, Q31_Mul(c.dcA1, p.dcY[k]));
            const int32_t y1 = Times4(s);
            p.dcX[k] = x;
            p.dcY[k] = y1;
            l1r1[k] = y1;

            const int32_t* b = c.bq[k];
            s = Q31_Mul(b[1], p.bqX1[k]);
            s = Q31_Add(s, Q31_Mul(b[2], p.bqX2[k]));
            s = Q31_Add(s, Q31_Mul(b[3], p.bqY1[k]));
            s = Q31_Add(s, Q31_Mul(b[4], p.bqY2[k]));
            s = Q31_Add(s, Q31_Mul(b[0], y1));
            const int32_t y2 = Times4(s);
            p.bqX2[k] = p.bqX1[k];
            p.bqX1[k] = y1;
            p.bqY2[k] = p.bqY1[k];
            p.bqY1[k] = y2;
            l2r2[k] = y2;
        }

        // The blend follows the left channel's peak before its filter.
        int32_t a = l1r1[0] == INT32_MIN ? c.clamp : (l1r1[0] < 0 ? -l1r1[0] : l1r1[0]);
        if (a > c.clamp)
            a = c.clamp;
        p.env = Q31_Add(Q31_Mul(p.env, c.envFb), Q31_Mul(a, c.envIn));
        // A higher peak is taken at once; otherwise the hold shrinks a little each sample and
        // halves after roughly 12,400 samples.
        const int32_t decayed = Q31_Mul(p.hold, c.decay);
        p.hold = decayed > p.env ? decayed : p.env;
        int32_t d = Q31_Sat(static_cast<int64_t>(p.hold) - c.threshold);
        if (d < 0)
            d = 0;
        // g is 0 up to a hold of about 0.60 of full scale and saturates near 0.75, from where only
        // the right channel remains.
        const int32_t g = Q31_Sat(static_cast<int64_t>(Q31_Mul(d, c.slope)) * 16);
        // g is at most INT32_MAX, so the magnitude is INT32_MAX - g, the left channel's share.
        int64_t wd = static_cast<int64_t>(g) - INT32_MAX;
        if (wd < 0)
            wd = -wd;
        const int32_t w = Q31_Sat(wd);
        const int32_t s = Q31_Add(Q31_Mul(l2r2[1], g), Q31_Mul(Q31_Mul(c.weight, l2r2[0]), w));
        const int32_t out = Q31_Mul(s, INT32_MIN);
        left[n] = out;
        right[n] = out;
    }
}
