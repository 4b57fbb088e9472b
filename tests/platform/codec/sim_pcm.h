#pragma once
// A stream of the simulated card as the programs configure theirs:
// interleaved S32 stereo at 48000 Hz, started by hand, woken by whole periods.
#include "platform/alsa_conf/alsa_conf.h"

#include <gtest/gtest.h>

struct SimPcmShape {
    snd_pcm_uframes_t period;
    snd_pcm_uframes_t buffer;
    bool runOnThroughXruns;  // stop threshold at the boundary
};

// The stream with period and buffer asked for, or nullptr when it does not
// open (the open's result in *err). The sizes the card granted go to
// *period and *buffer when asked for.
inline snd_pcm_t* OpenSimPcm(const char* name, snd_pcm_stream_t dir, const SimPcmShape& shape, int* err = nullptr,
                             snd_pcm_uframes_t* period = nullptr, snd_pcm_uframes_t* buffer = nullptr)
{
    snd_pcm_t* pcm = nullptr;
    const int rc = AlsaConf_PcmOpen(&pcm, name, dir, 0);
    if (err)
        *err = rc;
    if (rc < 0)
        return nullptr;
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32_LE);
    snd_pcm_hw_params_set_channels(pcm, hw, 2);
    unsigned rate = 48000;
    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
    snd_pcm_uframes_t gotPeriod = shape.period, gotBuffer = shape.buffer;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &gotPeriod, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &gotBuffer);
    EXPECT_EQ(snd_pcm_hw_params(pcm, hw), 0);
    if (period)
        *period = gotPeriod;
    if (buffer)
        *buffer = gotBuffer;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm, sw);
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_sw_params_get_boundary(sw, &boundary);
    snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary);
    if (shape.runOnThroughXruns)
        snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary);
    snd_pcm_sw_params_set_avail_min(pcm, sw, shape.period);
    EXPECT_EQ(snd_pcm_sw_params(pcm, sw), 0);
    EXPECT_EQ(snd_pcm_prepare(pcm), 0);
    return pcm;
}
