#pragma once
// Test signals for NAM amp units: sines, rendering through rigs, tone
// measurement, and the tone-control cases' flat and toned unit pair.
#include "nam_unit_rig.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace nam_signal {

constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> Sine(double hz, size_t n, double amp)
{
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = float(amp * std::sin(2.0 * kPi * hz * double(i) / 48000.0));
    return v;
}

// Renders the same input through every rig; returns each rig's left output.
inline std::vector<std::vector<float>> Render(const std::vector<NamUnitRig*>& rigs, const std::vector<float>& in)
{
    std::vector<std::vector<float>> out(rigs.size(), std::vector<float>(in.size()));
    for (size_t p = 0; p + 64 <= in.size(); p += 64) {
        NamRig_Service();
        for (size_t r = 0; r < rigs.size(); ++r) {
            rigs[r]->Period(in.data() + p, in.data() + p);
            std::memcpy(out[r].data() + p, rigs[r]->buf, 64 * sizeof(float));
        }
    }
    return out;
}

// Amplitude of the hz component over [from, from + len).
inline double Tone(const std::vector<float>& v, double hz, size_t from, size_t len)
{
    std::complex<double> acc = 0;
    for (size_t i = from; i < from + len; ++i)
        acc += double(v[i]) * std::polar(1.0, -2.0 * kPi * hz * double(i) / 48000.0);
    return 2.0 * std::abs(acc) / double(len);
}

// One tone control at one value, measured at hz against the designer's
// prototype (type, f0, gainDb, q).
struct ToneCase {
    uint32_t record;
    uint32_t value;
    double hz;
    int type;
    double f0, gainDb, q;
    void (*set)(FxUnitCtx*, FxHostApi*);
};

// Units 0 (flat) and 1 (the case's control set), alias suppression off: the
// tone stack alone.
inline void PrepareTonePair(NamUnitRig& flat, NamUnitRig& tone, const ToneCase& c)
{
    flat.prm[8] = tone.prm[8] = 0;
    flat.Init();
    tone.Init();
    tone.Set(c.record, c.value, c.set);
}

}  // namespace nam_signal
