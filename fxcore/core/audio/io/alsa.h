#pragma once
// The ALSA streams of the codec card: opened, configured, linked, prefilled
// and started as one group; recovered as one group after an overrun or underrun.
#include <alsa/asoundlib.h>
#include <cstdint>

struct AlsaStream {
    const char* device;  // ALSA PCM name
    snd_pcm_t* pcm;      // null until opened
    uint32_t periods;    // buffer length in periods; 0 means 3
    uint32_t period;     // period length in frames; 0 means 64
};

enum : uint32_t {
    kAlsaCapture0 = 0,
    kAlsaCapture1 = 1,
    kAlsaPlayback0 = 2,
    kAlsaPlayback1 = 3,
    kAlsaBluetooth = 4,
    kAlsaRows = 5,
};

extern AlsaStream g_AlsaStreams[kAlsaRows];
// Period transfer buffers: 64 interleaved stereo S32 frames each; buffer 0
// serves capture 0 and playback 0, buffer 1 capture 1 and playback 1.
extern int32_t g_AlsaXfer[2][2 * 64];

snd_pcm_t* Alsa_OpenStream(AlsaStream* row, snd_pcm_stream_t direction);
void Alsa_SetSwParams(snd_pcm_t* handle);
// 0, or -1 when a stream could not be opened or linked.
int Alsa_OpenAll(void);
// 0, or -1 when a stream could not be prepared or started again.
int Alsa_Recover(void);
// Drops and closes the four streams of the codec card.
void Alsa_CloseAll(void);
// 1 when the device refused to link its streams, so the engine starts them itself.
int Alsa_IsUnlinked(void);
