/*
 * Forwards both calls unchanged to ALSA's own functions and returns their codes directly.
 */
#include "platform/alsa_conf/alsa_conf.h"

int AlsaConf_PcmOpen(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode)
{
    return snd_pcm_open(pcm, name, stream, mode);
}

int AlsaConf_MixerAttach(snd_mixer_t* mixer, const char* card)
{
    return snd_mixer_attach(mixer, card);
}
