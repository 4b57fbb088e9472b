#pragma once
// Comparing a recorded output with the jack's signal through the fixed filters.
#include "support/fxcore/audio_model.h"

#include <algorithm>
#include <cmath>
#include <pthread.h>
#include <vector>

namespace audio_model {

struct Match {
    int lag = -1;        // output frame = input frame + lag
    double error = 1.0;  // RMS of the difference, relative to the expected signal
};

// The lag in [minLag, maxLag] at which out[from .. from+len) best matches the
// model's response to in, and the relative error there.
inline Match BestMatch(const std::vector<double>& in, const std::vector<double>& out, std::size_t from,
                       std::size_t len, int minLag, int maxLag)
{
    std::vector<double> want(in.size());
    Chain model;
    for (std::size_t i = 0; i < in.size(); ++i)
        want[i] = model.Run(in[i]);
    Match best;
    double bestCorr = -2.0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        if (from < static_cast<std::size_t>(lag) || from + len > out.size() || from + len - lag > want.size())
            continue;
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            const double w = want[i - lag], o = out[i];
            xy += w * o;
            xx += w * w;
            yy += o * o;
        }
        const double corr = xy / std::sqrt(xx * yy + 1e-300);
        if (corr > bestCorr) {
            bestCorr = corr;
            double e = 0;
            for (std::size_t i = from; i < from + len; ++i)
                e += (out[i] - want[i - lag]) * (out[i] - want[i - lag]);
            best = {lag, std::sqrt(e / (xx + 1e-300))};
        }
    }
    return best;
}

// The largest sample-to-sample step of v inside [from, to), and where it ends.
struct Step {
    double size = 0;
    std::size_t at = 0;
};
inline Step LargestStep(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    Step s;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < v.size(); ++i)
        if (std::fabs(v[i] - v[i - 1]) > s.size)
            s = {std::fabs(v[i] - v[i - 1]), i};
    return s;
}

// The largest step that output 1 may take for the jack signal in[from, to)
// behind gains that open or close over fade samples: the step of the fixed
// filters' response, plus its peak spread over the fade, and a tenth more.
inline double AllowedStep(const std::vector<double>& in, std::size_t from, std::size_t to, double fade)
{
    Chain model;
    double prev = 0, step = 0, peak = 0;
    for (std::size_t i = 0; i < to && i < in.size(); ++i) {
        const double y = model.Run(in[i]);
        if (i > from)
            step = std::max(step, std::fabs(y - prev));
        if (i >= from)
            peak = std::max(peak, std::fabs(y));
        prev = y;
    }
    return 1.1 * (step + peak / fade);
}

// First frame at or after from whose magnitude exceeds level, or -1.
inline long FirstAbove(const std::vector<double>& v, std::size_t from, double level)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > level)
            return static_cast<long>(i);
    return -1;
}

// Longest run of exact zeros inside [from, to).
inline std::size_t LongestSilence(const std::vector<double>& v, std::size_t from, std::size_t to)
{
    std::size_t best = 0, run = 0;
    for (std::size_t i = from; i < to && i < v.size(); ++i) {
        run = v[i] == 0.0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// Starts body as start-up starts the audio thread (SCHED_FIFO 80), or with
// normal scheduling where this computer refuses real-time priorities.
inline bool StartFifoThread(pthread_t* t, void* (*body)(void*))
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param sp = {};
    sp.sched_priority = 80;
    pthread_attr_setschedparam(&attr, &sp);
    int rc = pthread_create(t, &attr, body, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        rc = pthread_create(t, nullptr, body, nullptr);
    return rc == 0;
}

}  // namespace audio_model
