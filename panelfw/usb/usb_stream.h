#pragma once
// The audio streaming layer: a ring per isochronous stream between the
// controller's packets and the panel's audio bridge, the device clock's rate
// measured against the USB frame clock, record packet sizes and playback
// feedback chosen from that estimate and the ring levels.
#include "panelfw/usb/usb_desc.h"

#include <cstdint>

struct UsbStreamRegions {
    uint8_t* address1;
    uint32_t frames1;
    uint8_t* address2;
    uint32_t frames2;
};

struct UsbStream {
    uint8_t number;  // 0 record, 1 playback
    uint8_t* storage;
    uint32_t storageBytes;
    uint32_t busy;
    uint8_t subslot;
    uint32_t frameBytes;
    uint8_t* base;
    uint32_t usbIndex;
    uint32_t bridgeIndex;
    uint32_t length;
    int32_t drift;
    int32_t anchor;
    uint32_t nominal;
    uint8_t enabled;
    uint8_t running;
    uint8_t* regionAddress;
    uint32_t regionFrames;
    uint8_t synced;
    uint8_t resync;
    int32_t level;
    uint8_t levelValid;
    uint32_t target;
    uint32_t bridgeMargin;
    uint32_t usbMargin;
    uint8_t bridgeActive;
};

typedef uint32_t (*UsbClockQuery)(uint32_t selector);

// Operations (the application layer).
int32_t UsbStream_Open(const UsbStreamFormat* format, uint32_t framesPerPeriod, UsbClockQuery query);
int32_t UsbStream_Start(const UsbStreamFormat* format);
int32_t UsbStream_Stop(void);
void UsbStream_FormatChange(const UsbStreamFormat* format, uint32_t difference);
void UsbStream_FormatCommit(const UsbStreamFormat* format, uint32_t difference);
void UsbStream_Reset(uint32_t clear);
void UsbStream_Resync(uint32_t restart);
void UsbStream_PlaybackAcquire(UsbStreamRegions* regions, uint32_t frames);
void UsbStream_PlaybackRelease(void);
void UsbStream_RecordAcquire(UsbStreamRegions* regions, uint32_t frames);
void UsbStream_RecordRelease(void);
// The audio events' slots: stream start (reconfigure, ring cleared), stream
// stop (resync requested), speed known.
void UsbStream_StreamStart(uint8_t streamId);
void UsbStream_StreamStop(uint8_t streamId);
void UsbStream_SetHighSpeed(uint8_t high);

// Hooks of the interrupt routine.
int32_t UsbStream_RecordPacket(uint8_t* buffer, uint32_t* length);
int32_t UsbStream_PlaybackPacket(uint8_t* buffer, uint32_t* length);
int32_t UsbStream_Feedback(uint8_t* buffer, uint32_t* length);
int32_t UsbStream_StreamBuffers(uint8_t streamId, uint8_t** addresses, uint32_t* sizes, uint32_t* count,
                                uint32_t* requestBytes);
int32_t UsbStream_FeedbackBuffers(uint8_t streamId, uint8_t** addresses, uint32_t* sizes, uint32_t* count,
                                  uint32_t* size);
int32_t UsbStream_RequestSize(uint8_t streamId, uint32_t* bytes);
int32_t UsbStream_FeedbackSize(uint8_t streamId, uint32_t* bytes);
void UsbStream_Sof(uint32_t frameCount);

// Tests: the stream records and the rate state.
const UsbStream* UsbStream_Of(uint8_t streamId);
uint32_t UsbStream_Estimate(void);
uint32_t UsbStream_PacketFrames(uint32_t choice);
int32_t UsbStream_Snapshot(uint8_t streamId);
// The record packet's frames for a level (moves the chooser).
uint32_t UsbStream_RecordPacketFrames(int32_t level);
// The feedback value for the current snapshot (16.16 at high speed).
uint32_t UsbStream_FeedbackValue(void);
