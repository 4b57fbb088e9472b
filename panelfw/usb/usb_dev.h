#pragma once
// The USB device stack's face to the panel firmware: init, open as product
// 0x0950 or 0x0951, close, the USB-MIDI operations and the audio ring
// operations; everything on the bus reaches the opener's hooks.
#include "panelfw/usb/usb_desc.h"

#include <cstdint>

struct UsbAppConfig {
    uint16_t productId;
    const char* serialNumber;
    uint8_t selfPowered;
    uint32_t reserved1;
    uint32_t reserved2;
    void (*onConnect)(void);
    void (*onDisconnect)(void);
    void (*onActive)(void);
    void (*onInactive)(void);
    void (*onBusReset)(void);
    void (*onAudioConfiguration)(uint8_t value);
    void (*onStreamFormat)(uint32_t rate, UsbSampleFormat playback, UsbSampleFormat record);
    uint32_t (*sampleClockQuery)(uint32_t selector);
    uint32_t framesPerPeriod;
    void (*onVolume)(uint8_t stream, uint16_t volume, uint32_t value);
    void (*onAudioReset)(void);
    void (*onMidiActive)(void);
    void (*onMidiInactive)(void);
    void (*onMidiReceived)(void);
    void (*onMidiSent)(uint32_t port, uint32_t bytes, int32_t status);
    void (*onMidiSendAborted)(uint32_t port, uint32_t bytes);
};

// What UsbDev_Open takes: a word the stack ignores, then the configuration.
struct UsbOpenRecord {
    uint32_t unused;
    UsbAppConfig config;
};

// Ring regions of an acquire: {address 1, frames 1, address 2, frames 2}.
struct UsbRingRegions {
    uint8_t* address1;
    uint32_t frames1;
    uint8_t* address2;
    uint32_t frames2;
};

// The device description the descriptor build takes, from a configuration.
UsbDeviceDescription UsbDev_Describe(const UsbDeviceConfig* config, uint32_t layout, uint8_t selfPowered,
                                     const char* serial, uint32_t reserved1, uint32_t reserved2);

void UsbDev_Init(void);
int32_t UsbDev_Open(const UsbOpenRecord* record);
int32_t UsbDev_Close(void);
int32_t UsbDev_Poll(void);
int32_t UsbDev_MidiReceive(uint32_t port, uint8_t* buffer, uint32_t length, uint32_t* received);
int32_t UsbDev_MidiSend(uint32_t port, const uint8_t* buffer, uint32_t length);
int32_t UsbDev_MidiCancel(void);
int32_t UsbDev_MidiRxAvailable(uint32_t port, uint32_t* count);
void UsbDev_PlaybackAcquire(UsbRingRegions* regions, uint32_t frames);
void UsbDev_PlaybackRelease(void);
void UsbDev_RecordAcquire(UsbRingRegions* regions, uint32_t frames);
void UsbDev_RecordRelease(void);
int32_t UsbDev_StreamResync(uint32_t restart, uint32_t word);
int32_t UsbDev_SetPlaybackVolume(int16_t value);

// Queries of the streaming layer and the classes.
uint32_t UsbDev_FramesPerPeriod(void);
UsbStreamFormat UsbDev_CurrentFormat(void);
void UsbDev_SetCurrentFormat(const UsbStreamFormat* format);
