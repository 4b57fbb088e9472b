// ALSA streams of the codec card.
#include "fxcore/core/audio/io/alsa.h"

#include "fxcore/core/audio/io/codec.h"
#include "platform/alsa_conf/alsa_conf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Runs the two capture and two playback streams of the codec card as one group. Alsa_OpenAll
// configures each row with Alsa_OpenStream and Alsa_SetSwParams, sets up the codecs, links the
// rows to capture 0, prefills the playbacks and starts the group. Alsa_Recover drops, prepares,
// prefills and starts the same handles again, and Alsa_CloseAll closes them and clears them in
// g_AlsaStreams. The Bluetooth row shares the table and Alsa_OpenStream but is not part of the
// group.
AlsaStream g_AlsaStreams[kAlsaRows] = {
    {"hw:1,0", nullptr, 0, 0},
    {"hw:1,2", nullptr, 3, 64},
    {"hw:1,1", nullptr, 3, 64},
    {"hw:1,3", nullptr, 3, 64},
    {"hw:0,0", nullptr, 8, 512},
};
alignas(16) int32_t g_AlsaXfer[2][2 * 64];

namespace {

// The loops rely on the row order: captures at 0 and 1, playbacks at 2 and 3, so r < 2 + 2 covers
// the codec card and stops before the Bluetooth row 4.
constexpr uint32_t kCaptureRows = 2;
constexpr uint32_t kPlaybackRows = 2;
// While 0, starting capture 0 starts the whole linked group; when 1, every row needs its own
// start.
int s_Unlinked = 0;

// Queues three silent periods, 3 * 64 = 192 frames, which is the full buffer asked for on these
// rows, so playback has something to play before the first processed period arrives. The stream
// must be prepared but not yet running. Row 2 uses transfer buffer 0 and row 3 buffer 1, whose
// contents are cleared.
void Prefill(uint32_t playbackRow)
{
    snd_pcm_t* pcm = g_AlsaStreams[playbackRow].pcm;
    int32_t* buf = g_AlsaXfer[playbackRow - kAlsaPlayback0];
    std::memset(buf, 0, sizeof g_AlsaXfer[0]);
    for (int i = 0; i < 3; ++i)
        snd_pcm_writei(pcm, buf, 64);
}

// Starts the group: capture 0 only when linked, every stream otherwise.
// Returns 0, or -1 when a start failed.
int StartGroup(void)
{
    int rc = 0;
    const uint32_t rows = s_Unlinked ? kCaptureRows + kPlaybackRows : 1;
    for (uint32_t r = 0; r < rows; ++r) {
        snd_pcm_t* pcm = g_AlsaStreams[r].pcm;
        // A stream that is not waiting in the prepared state, for example one already running, is
        // passed over and does not count as a failure.
        if (snd_pcm_state(pcm) != SND_PCM_STATE_PREPARED)
            continue;
        if (snd_pcm_start(pcm) < 0) {
            std::printf(r < kCaptureRows ? "Error: Failed to start capture stream\n"
                                         : "Error: Failed to start playback stream\n");
            rc = -1;
        }
    }
    return rc;
}

}  // namespace

snd_pcm_t* Alsa_OpenStream(AlsaStream* row, snd_pcm_stream_t direction)
{
    snd_pcm_t* pcm = nullptr;
    if (AlsaConf_PcmOpen(&pcm, row->device, direction, 0) < 0) {
        std::printf("[ALSA ERR] %s: snd_pcm_open failed\n", row->device);
        return nullptr;
    }
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32_LE);
    snd_pcm_hw_params_set_channels(pcm, hw, 2);
    unsigned int rate = 48000;
    snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr);
    // Zero fields fall back to 64 frames and 3 periods, so capture 0 asks for 192 frames, 4 ms at
    // 48 kHz, while the Bluetooth row asks for 8 * 512 = 4096. The buffer is computed from the
    // period after the device has adjusted it.
    snd_pcm_uframes_t period = row->period ? row->period : 64;
    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    snd_pcm_uframes_t buffer = period * (row->periods ? row->periods : 3);
    if (snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0) {
        std::printf("[ALSA ERR] %s: snd_pcm_hw_params_set_buffer_size_near failed\n", row->device);
        return nullptr;
    }
    if (snd_pcm_hw_params(pcm, hw) < 0) {
        std::printf("[ALSA ERR] %s: snd_pcm_hw_params apply failed\n", row->device);
        return nullptr;
    }
    snd_pcm_uframes_t granted_period = 0, granted_buffer = 0;
    snd_pcm_hw_params_get_period_size(hw, &granted_period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &granted_buffer);
    std::printf("ALSA Config Result: %s Period=%lu, Buffer=%lu (%lu periods, %lu ms)\n", row->device,
                static_cast<unsigned long>(granted_period), static_cast<unsigned long>(granted_buffer),
                granted_period ? static_cast<unsigned long>(granted_buffer / granted_period) : 0UL,
                rate ? static_cast<unsigned long>(granted_buffer * 1000 / rate) : 0UL);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0) {
        std::printf("[ALSA ERR] %s: snd_pcm_sw_params_current failed\n", row->device);
        return nullptr;
    }
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_sw_params_get_boundary(sw, &boundary);
    // A start threshold at the boundary can never be reached by reads or writes, so the prefill
    // does not set a playback stream running ahead of the group start.
    snd_pcm_sw_params_set_start_threshold(pcm, sw, boundary);
    // A wait on the stream wakes once a whole granted period is available.
    snd_pcm_sw_params_set_avail_min(pcm, sw, granted_period);
    if (snd_pcm_sw_params(pcm, sw) < 0) {
        std::printf("[ALSA ERR] %s: snd_pcm_sw_params apply failed\n", row->device);
        return nullptr;
    }
    if (snd_pcm_prepare(pcm) < 0) {
        std::printf("[ALSA ERR] %s: snd_pcm_prepare failed\n", row->device);
        return nullptr;
    }
    row->pcm = pcm;
    return pcm;
}

// Lets a stream run on through overruns and underruns. It starts from the current parameters, so
// the start threshold and wake-up level set by Alsa_OpenStream survive. A null handle is ignored.
void Alsa_SetSwParams(snd_pcm_t* handle)
{
    if (!handle)
        return;
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    int rc = snd_pcm_sw_params_current(handle, sw);
    if (rc < 0) {
        std::printf("[ALSA] Error: snd_pcm_sw_params_current: %s\n", snd_strerror(rc));
        return;
    }
    snd_pcm_uframes_t boundary = 0;
    rc = snd_pcm_sw_params_get_boundary(sw, &boundary);
    if (rc < 0) {
        std::printf("[ALSA] Error: snd_pcm_sw_params_get_boundary: %s\n", snd_strerror(rc));
        return;
    }
    // With the stop threshold at the boundary, a late reader or writer does not stop the stream.
    snd_pcm_sw_params_set_stop_threshold(handle, sw, boundary);
    snd_pcm_sw_params_set_silence_threshold(handle, sw, 0);
    // Threshold 0 with a size of one boundary makes ALSA overwrite played frames with silence, so
    // a late writer yields silence and not a repeat of old samples.
    snd_pcm_sw_params_set_silence_size(handle, sw, boundary);
    rc = snd_pcm_sw_params(handle, sw);
    if (rc < 0)
        std::printf("[ALSA] Error: snd_pcm_sw_params: %s\n", snd_strerror(rc));
}

// The order matters: handles must exist before they are linked, and the playbacks must be prepared
// and prefilled before the group starts.
int Alsa_OpenAll(void)
{
    for (uint32_t r = 0; r < kCaptureRows; ++r) {
        if (!Alsa_OpenStream(&g_AlsaStreams[r], SND_PCM_STREAM_CAPTURE))
            return -1;
        Alsa_SetSwParams(g_AlsaStreams[r].pcm);
    }
    for (uint32_t r = kAlsaPlayback0; r < kAlsaPlayback0 + kPlaybackRows; ++r) {
        if (!Alsa_OpenStream(&g_AlsaStreams[r], SND_PCM_STREAM_PLAYBACK))
            return -1;
        Alsa_SetSwParams(g_AlsaStreams[r].pcm);
    }
    Codec_Init(0x50);
    Codec_Init(0x51);

    s_Unlinked = 0;
    snd_pcm_t* cap0 = g_AlsaStreams[kAlsaCapture0].pcm;
    // Capture 0 is the anchor: the other three join its link group, so one start on it reaches all
    // four.
    const uint32_t partners[3] = {kAlsaPlayback0, kAlsaCapture1, kAlsaPlayback1};
    for (uint32_t p : partners) {
        const int rc = snd_pcm_link(cap0, g_AlsaStreams[p].pcm);
        if (rc == -ENOSYS) {
            // A device without linked streams (the simulated codec keeps its
            // streams on one clock): the engine starts and restarts them itself.
            if (!s_Unlinked)
                std::printf("[ALSA] %s: streams cannot be linked (%s); starting them one by one\n",
                            g_AlsaStreams[kAlsaCapture0].device, snd_strerror(rc));
            // Set after the message, so the notice appears once even when all three partners are
            // refused.
            s_Unlinked = 1;
            continue;
        }
        if (rc < 0) {
            std::fprintf(stderr, "Cannot link streams: %s\n", snd_strerror(rc));
            return -1;
        }
    }

    for (uint32_t r = 0; r < kCaptureRows + kPlaybackRows; ++r)
        snd_pcm_prepare(g_AlsaStreams[r].pcm);
    for (uint32_t r = kAlsaPlayback0; r < kAlsaPlayback0 + kPlaybackRows; ++r)
        Prefill(r);
    // A failed start is printed by StartGroup but does not change the result, which covers opening
    // and linking.
    StartGroup();
    return 0;
}

// Goes through all steps even when one stream fails, and reports the failure at the end.
int Alsa_Recover(void)
{
    int rc = 0;
    // Dropping discards pending frames on all four streams, so they begin again from the same
    // empty state.
    for (uint32_t r = 0; r < kCaptureRows + kPlaybackRows; ++r)
        snd_pcm_drop(g_AlsaStreams[r].pcm);
    for (uint32_t r = 0; r < kCaptureRows + kPlaybackRows; ++r)
        if (snd_pcm_prepare(g_AlsaStreams[r].pcm) < 0)
            rc = -1;
    for (uint32_t r = kAlsaPlayback0; r < kAlsaPlayback0 + kPlaybackRows; ++r)
        Prefill(r);
    // The same choice as in StartGroup, but without looking at the stream state first.
    const uint32_t rows = s_Unlinked ? kCaptureRows + kPlaybackRows : 1;
    for (uint32_t r = 0; r < rows; ++r)
        if (snd_pcm_start(g_AlsaStreams[r].pcm) < 0)
            rc = -1;
    return rc;
}

// Rows that were never opened are skipped, and clearing the handle makes a second call do nothing.
void Alsa_CloseAll(void)
{
    for (uint32_t r = 0; r < kCaptureRows + kPlaybackRows; ++r) {
        if (!g_AlsaStreams[r].pcm)
            continue;
        snd_pcm_drop(g_AlsaStreams[r].pcm);
        snd_pcm_close(g_AlsaStreams[r].pcm);
        g_AlsaStreams[r].pcm = nullptr;
    }
}

int Alsa_IsUnlinked(void)
{
    return s_Unlinked;
}
