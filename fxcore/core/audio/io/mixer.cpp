// Mixer elements of the codec card.
#include "fxcore/core/audio/io/mixer.h"

#include "platform/alsa_conf/alsa_conf.h"

#include <cstdio>

namespace {
// Opens a mixer on the card for one call, loads its elements, sets the one with the given name and
// closes the mixer again, so no handle is kept. When the mixer cannot be opened, attached or
// loaded, the call returns without a message.
constexpr const char* kCard = "hw:1";
}

void Mixer_SetElement(const char* name, long value)
{
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0)
        return;
    if (AlsaConf_MixerAttach(mixer, kCard) < 0) {
        snd_mixer_close(mixer);
        return;
    }
    if (snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
        snd_mixer_close(mixer);
        return;
    }
    snd_mixer_selem_id_t* sid;
    snd_mixer_selem_id_alloca(&sid);
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_selem_id_set_name(sid, name);
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
    if (!elem) {
        std::printf("[ALSA WARN] Mixer Element '%s' not found on %s.\n", name, kCard);
    } else if (snd_mixer_selem_has_playback_volume(elem)) {
        // The value is in the element's own raw range and goes to all its channels.
        snd_mixer_selem_set_playback_volume_all(elem, value);
    } else if (snd_mixer_selem_is_enumerated(elem)) {
        // Reached only without a playback volume; here the value is an item index.
        snd_mixer_selem_set_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT, static_cast<unsigned int>(value));
    }
    snd_mixer_close(mixer);
}
