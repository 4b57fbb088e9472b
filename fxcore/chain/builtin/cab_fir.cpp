// Partitioned frequency-domain convolution of the cabinet filter. The 128-point
// real transforms run as 64-point complex transforms with a split step.
#include "fxcore/chain/builtin/cab_fir.h"

#include "fxcore/models/radix2.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Half of 128, because even samples travel in the real part and odd samples in the imaginary part.
constexpr int kN = 64;  // complex transform size

// CabFir_SetIr and CabFir_Prime build these tables; CabFir_Process only reads them, so one of the
// two must have run before it.
struct Tables {
    float wRe[kN / 2], wIm[kN / 2];    // e^(-j·2πk/64)
    float sRe[kN + 1], sIm[kN + 1];    // e^(-j·2πk/128), split step
    uint8_t rev[kN];                   // bit reversal
    // Half spans 1, 2, 4 up to 32 need 63 entries in all; half span 4, for example, starts at
    // entry 3.
    float stRe[kN - 1], stIm[kN - 1];  // wRe/wIm per stage, contiguous: half span h at h - 1
};

Tables s_Tab;
std::once_flag s_TabOnce;

void BuildTables()
{
    // Callers that arrive during the first build wait until it is complete.
    std::call_once(s_TabOnce, [] {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < kN / 2; ++k) {
            s_Tab.wRe[k] = float(std::cos(2.0 * pi * k / kN));
            s_Tab.wIm[k] = float(-std::sin(2.0 * pi * k / kN));
        }
        for (int k = 0; k <= kN; ++k) {
            s_Tab.sRe[k] = float(std::cos(2.0 * pi * k / (2 * kN)));
            s_Tab.sIm[k] = float(-std::sin(2.0 * pi * k / (2 * kN)));
        }
        // Half span h takes every (32 / h)-th twiddle: for h = 8, wRe[0], wRe[4] up to wRe[28] go
        // to entries 7 to 14.
        for (int h = 1; h < kN; h <<= 1)
            for (int j = 0; j < h; ++j) {
                s_Tab.stRe[h - 1 + j] = s_Tab.wRe[j * (kN / 2 / h)];
                s_Tab.stIm[h - 1 + j] = s_Tab.wIm[j * (kN / 2 / h)];
            }
        // Reverses six bits: 1 becomes 32, and 6 (000110) becomes 24 (011000).
        for (int i = 0; i < kN; ++i) {
            int r = 0;
            for (int b = 0; b < 6; ++b)
                r |= ((i >> b) & 1) << (5 - b);
            s_Tab.rev[i] = uint8_t(r);
        }
    });
}

// In-place forward transform of data already in bit-reversed order.
void Fft64(float* re, float* im)
{
    for (int m = 2, h = 1; m <= kN; m <<= 1, h <<= 1)
        Radix2_Stage(re, im, kN, m, s_Tab.stRe + h - 1, s_Tab.stIm + h - 1);
}

// Bins 0..64 of the 128-point transform of x.
void RealForward(const float* x, float* outRe, float* outIm)
{
    float zr[kN], zi[kN];
    // Storing each pair at its bit-reversed place gives Fft64 the order it expects.
    for (int n = 0; n < kN; ++n) {
        const int r = s_Tab.rev[n];
        zr[r] = x[2 * n];
        zi[r] = x[2 * n + 1];
    }
    Fft64(zr, zi);
    // Bin k combines Z[k] with Z[64 - k] into an even part E and an odd part O, and X = E + W^k·O.
    // The masks fold k = 0 and k = 64 both onto Z[0], where W^k is 1 and -1, giving E + O and E -
    // O.
    for (int k = 0; k <= kN; ++k) {
        const int i = k & (kN - 1), c = (kN - k) & (kN - 1);
        const float ar = zr[i], ai = zi[i], br = zr[c], bi = zi[c];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
        const float wr = s_Tab.sRe[k], wi = s_Tab.sIm[k];
        outRe[k] = er + wr * orr - wi * oi;
        outIm[k] = ei + wr * oi + wi * orr;
    }
}

// 128 samples times 128 from bins 0..64 (no normalisation).
void RealInverse(const float* inRe, const float* inIm, float* y)
{
    float zr[kN], zi[kN];
    // The halves of the forward split are left out, which doubles the result; with the 64-fold
    // gain of the transform this makes the 128 that CabFir_SetIr divides out.
    for (int k = 0; k < kN; ++k) {
        const float ar = inRe[k], ai = inIm[k];
        const float br = inRe[kN - k], bi = -inIm[kN - k];  // conj X[64 - k]
        const float er = ar + br, ei = ai + bi;
        // O = (X[k] - conj X[64-k]) / W^k, W^k on the unit circle.
        const float dr = ar - br, di = ai - bi;
        const float wr = s_Tab.sRe[k], wi = -s_Tab.sIm[k];  // conj W^k
        const float orr = dr * wr - di * wi, oi = dr * wi + di * wr;
        // Z = E + j·O, conjugated for the inverse through the forward transform.
        const int r = s_Tab.rev[k];
        zr[r] = er - oi;
        zi[r] = -(ei + orr);
    }
    Fft64(zr, zi);
    // Negating the imaginary part is the second conjugation, which completes the inverse; it then
    // unpacks to the odd samples.
    for (int n = 0; n < kN; ++n) {
        y[2 * n] = zr[n];
        y[2 * n + 1] = -zi[n];
    }
}

}  // namespace

void CabFir_Reset(CabFirState* state)
{
    if (!state)
        return;
    std::memset(state->xRe, 0, sizeof state->xRe);
    std::memset(state->xIm, 0, sizeof state->xIm);
    std::memset(state->time, 0, sizeof state->time);
    state->index = 0;
}

void CabFir_SetIr(CabFirState* state, const float* table)
{
    if (!state || !table)
        return;
    BuildTables();
    // Forward times inverse gives 128: the partitions carry 1/128.
    const float scale = 1.0f / 128.0f;
    float frame[2 * kN];
    // Undoes the table's reversal, so frame[i] = h[64p + i]: p = 1, i = 0 reads table[959], which
    // is h[64]. The zero upper half leaves room for the overlap of a 64-tap partition with a
    // 64-sample block.
    for (uint32_t p = 0; p < kCabFirParts; ++p) {
        for (uint32_t i = 0; i < kCabFirBlock; ++i)
            frame[i] = table[kCabFirTaps - 1 - kCabFirBlock * p - i];
        std::memset(frame + kCabFirBlock, 0, sizeof(float) * kCabFirBlock);
        RealForward(frame, state->hRe[p], state->hIm[p]);
        for (uint32_t k = 0; k < kCabFirStride; ++k) {
            if (k < kCabFirBins) {
                state->hRe[p][k] *= scale;
                state->hIm[p][k] *= scale;
            } else {
                // The padding bins are zero, so the vector loop in CabFir_Process adds nothing
                // through them.
                state->hRe[p][k] = state->hIm[p][k] = 0.0f;
            }
        }
    }
    CabFir_Reset(state);
}

void CabFir_Prime(CabFirState* state, float level)
{
    if (!state)
        return;
    BuildTables();
    // 128 samples of the last frame and the carried one.
    for (int i = 0; i < 129; ++i)
        state->time[i] = level;
    float re[kCabFirStride] = {}, im[kCabFirStride] = {};
    // Under a constant input the frames are all alike, so one transform serves all 16 slots and
    // index can stay where it is.
    RealForward(state->time, re, im);
    for (uint32_t p = 0; p < kCabFirParts; ++p) {
        std::memcpy(state->xRe[p], re, sizeof re);
        std::memcpy(state->xIm[p], im, sizeof im);
    }
}

void CabFir_Process(CabFirState* state, const float* in, float* out)
{
    float* t = state->time;
    // The old t[64..128] moves to t[0..64] and the new block fills t[65..128]. The transform reads
    // t[0..127], so the block's last sample waits for the next call; this is the one-sample delay
    // of the filter.
    std::memmove(t, t + kCabFirBlock, sizeof(float) * (kCabFirBlock + 1));
    std::memcpy(t + kCabFirBlock + 1, in, sizeof(float) * kCabFirBlock);

    const uint32_t idx = state->index;
    RealForward(t, state->xRe[idx], state->xIm[idx]);

    alignas(16) float yRe[kCabFirStride] = {}, yIm[kCabFirStride] = {};
    for (uint32_t p = 0; p < kCabFirParts; ++p) {
        // Partition p needs the input from p blocks ago. The index moves down, so older spectra
        // lie above it, wrapping after slot 15.
        const uint32_t s = (idx + p) & (kCabFirParts - 1);
        const float* __restrict xr = state->xRe[s];
        const float* __restrict xi = state->xIm[s];
        const float* __restrict hr = state->hRe[p];
        const float* __restrict hi = state->hIm[p];
        for (uint32_t k = 0; k < kCabFirStride; ++k) {
            yRe[k] += xr[k] * hr[k] - xi[k] * hi[k];
            yIm[k] += xr[k] * hi[k] + xi[k] * hr[k];
        }
    }
    float y[2 * kN];
    RealInverse(yRe, yIm, y);
    // The first 64 outputs contain circular wrap-around; the last 64 are the true convolution. The
    // input was copied at the start, so out may overwrite it.
    std::memcpy(out, y + kCabFirBlock, sizeof(float) * kCabFirBlock);
    // Slot 0 is followed by 15. The next slot is the one holding the oldest spectrum; the mask
    // needs a power-of-two partition count.
    state->index = (idx + kCabFirParts - 1) & (kCabFirParts - 1);
}
