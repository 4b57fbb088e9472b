#pragma once
// Opens ALSA devices by name. On the instrument the names resolve in the
// system's ALSA configuration; on this computer only in the simulated board's
// configuration file, /etc/asound.conf under BOARD_ROOT.
#include <alsa/asoundlib.h>

// As snd_pcm_open. Returns 0 or a negative error code.
int AlsaConf_PcmOpen(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode);
// As snd_mixer_attach for a card's control device ("hw:1").
int AlsaConf_MixerAttach(snd_mixer_t* mixer, const char* card);
