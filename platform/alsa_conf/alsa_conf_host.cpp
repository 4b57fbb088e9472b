/*
 * Resolves ALSA names against the board's own configuration file rather than the system's. Both
 * entry points get a parsed tree from BoardConfig, which caches it by mapped path, and pass it to
 * ALSA's lconf open calls. Without a usable file they return -ENOENT before any device is opened.
 */
#include "platform/alsa_conf/alsa_conf.h"

#include "platform/board/board_path.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Loaded configurations, one per board file; kept for the whole run, since
// opened devices may refer to them.
struct Loaded {
    char path[1024];
    snd_config_t* config;
};
Loaded s_Loaded[16];
std::mutex s_Lock;

snd_config_t* BoardConfig(void)
{
    BoardPath path("/etc/asound.conf");
    if (!path.ok())
        return nullptr;
    // Held through the parse as well, so two threads asking at once cannot load the same file
    // twice. A failed load is not stored, so the next call tries again.
    std::lock_guard<std::mutex> g(s_Lock);
    for (auto& l : s_Loaded)
        if (l.config && std::strcmp(l.path, path.c_str()) == 0)
            return l.config;
    snd_input_t* in = nullptr;
    if (snd_input_stdio_open(&in, path.c_str(), "r") < 0)
        return nullptr;
    snd_config_t* config = nullptr;
    int rc = snd_config_top(&config);
    if (rc >= 0)
        rc = snd_config_load(config, in);
    snd_input_close(in);
    if (rc < 0) {
        // Still null when snd_config_top itself failed.
        if (config)
            snd_config_delete(config);
        return nullptr;
    }
    for (auto& l : s_Loaded) {
        if (!l.config) {
            std::snprintf(l.path, sizeof l.path, "%s", path.c_str());
            l.config = config;
            return config;
        }
    }
    return config;  // table full: used once, kept alive by the devices
}

}  // namespace

int AlsaConf_PcmOpen(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode)
{
    snd_config_t* config = BoardConfig();
    if (!config)
        return -ENOENT;
    return snd_pcm_open_lconf(pcm, name, stream, mode, config);
}

int AlsaConf_MixerAttach(snd_mixer_t* mixer, const char* card)
{
    snd_config_t* config = BoardConfig();
    if (!config)
        return -ENOENT;
    snd_ctl_t* ctl = nullptr;
    int rc = snd_ctl_open_lconf(&ctl, card, 0, config);
    if (rc < 0)
        return rc;
    snd_hctl_t* hctl = nullptr;
    rc = snd_hctl_open_ctl(&hctl, ctl);
    // Once this call succeeds the hctl owns ctl, so ctl is closed here only on failure.
    if (rc < 0) {
        snd_ctl_close(ctl);
        return rc;
    }
    rc = snd_mixer_attach_hctl(mixer, hctl);
    return rc;  // on failure snd_mixer_attach_hctl has closed hctl
}
