#pragma once
// The audio function of product 0x0951: Audio Class 1.0 at full speed, 2.0
// at high speed; its control requests, the streaming interfaces' alternate
// settings and the isochronous streams, reported through one callback.
#include <cstdint>

// Event 5's record. For sub-event 4 `channels` is the channel number and
// `value` the address of the new value; otherwise `value` is the bytes per
// sample.
struct UsbAudioEvent {
    uint8_t subEvent;
    uint32_t interface;
    uint32_t alternate;
    uint8_t id;       // rate record id; class version (2); control (4); selection (5)
    uint8_t isFloat;  // or the speed class (2)
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;
    uintptr_t value;
};
// Events: 1 connection, 2 activity, 3 configuration (data: u32), 4 bus reset, 5 UsbAudioEvent.
typedef void (*UsbAudioCallback)(uint32_t event, uint32_t zero, const void* data);

struct UsbAudioParams {
    UsbAudioCallback callback;
    int16_t minimum;
    int16_t maximum;
    int16_t resolution;
    uint32_t defaultRate;
};

int32_t UsbAudio_Open(const UsbAudioParams* params);
int32_t UsbAudio_Close(void);
int32_t UsbAudio_SetVolume(uint32_t direction, uint32_t channel, int16_t value);

// Tests: the class version (0, 0x10, 0x20), a stream's state (1 playback,
// 0 record, 2 feedback) and the current volume of a feature unit's channel.
uint8_t UsbAudio_Version(void);
bool UsbAudio_StreamActive(uint32_t stream);
uint8_t UsbAudio_Alternate(uint32_t stream);
int16_t UsbAudio_Volume(uint8_t unit, uint32_t channel);
uint32_t UsbAudio_Rate(uint8_t entity);
