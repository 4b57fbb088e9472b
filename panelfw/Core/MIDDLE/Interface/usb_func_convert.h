#pragma once
// Sample conversions between the USB stream formats and the firmware's
// signed, left-justified 32-bit samples, and the timer arithmetic of the
// audio clock (a 150 MHz free-running count, 16.16 ticks per frame).
#include "panelfw/usb/usb_desc.h"

#include <cstdint>

// Converts frames x channels samples from src to dst.
typedef void (*UsbFuncConvert)(void* dst, const void* src, uint32_t frames, uint32_t channels);

void UsbFunc_Convert16To32(void* dst, const void* src, uint32_t frames, uint32_t channels);
void UsbFunc_Convert24To32(void* dst, const void* src, uint32_t frames, uint32_t channels);
void UsbFunc_ConvertFloatTo32(void* dst, const void* src, uint32_t frames, uint32_t channels);
void UsbFunc_Convert32To16(void* dst, const void* src, uint32_t frames, uint32_t channels);
void UsbFunc_Convert32To24(void* dst, const void* src, uint32_t frames, uint32_t channels);
void UsbFunc_Convert32ToFloat(void* dst, const void* src, uint32_t frames, uint32_t channels);
void UsbFunc_Copy32(void* dst, const void* src, uint32_t frames, uint32_t channels);

// The converter of a stream format (isFloat, else by subslot size 2, 3, 4;
// others: 24-bit packed, the open's default).
UsbFuncConvert UsbFunc_PlayConvertFor(UsbSampleFormat format);
UsbFuncConvert UsbFunc_RecordConvertFor(UsbSampleFormat format);
// Bytes of one sample in the format (2, 3 or 4).
uint32_t UsbFunc_SampleBytes(UsbSampleFormat format);

constexpr uint32_t kUsbFuncTimerHz = 150000000;
constexpr uint32_t kUsbFuncStallFrames = 288;

// 150 MHz / rate in 16.16: (1,500,000 << 32) / ((rate / 100) << 16).
uint64_t UsbFunc_TicksPerFrame(uint32_t rate);

// The audio clock of one stream index: frames elapsed on the timer, the
// fraction carried from call to call.
struct UsbFuncPosition {
    uint32_t lastCount;
    uint64_t remainder;
    uint8_t valid;
};
// Whole frames since the previous call at timer count `count` (the first
// call only records it: 0).
uint32_t UsbFunc_PositionAdvance(UsbFuncPosition* p, uint32_t count, uint64_t ticksPerFrame);
