#pragma once
// Capture mode's block shared by the control side, the notifier and the audio
// thread (one instance). Only capture.cpp and capture_mode.cpp include this.
#include <atomic>
#include <cstdint>

enum : uint32_t { kCaptureIdle = 0, kCaptureLooping = 1, kCaptureRecording = 2 };
constexpr uint32_t kCaptureMaxRecord = 9600000;  // samples, 200 s

struct CaptureState {
    std::atomic<uint32_t> state{0};  // written last by the control side (release)
    std::atomic<uint32_t> mode{0};
    float sendGain = 0.0f;
    float fade = 0.0f;  // ramped
    std::atomic<uint32_t> playPos{0};
    std::atomic<uint32_t> length{0};
    float levelGain = 1.0f;  // ramped
    std::atomic<uint32_t> recPos{0};
    std::atomic<float> peak{0.0f};  // raised by the audio thread, taken by exchange
    std::atomic<uint32_t> done{0};
    std::atomic<uint32_t> periods{0};
};

extern CaptureState g_CaptureState;
extern std::atomic<int16_t*> g_CaptureRecordArea;

// Every field to its start value, the send gain set, the return's DC blocker cleared.
void Capture_ResetState(void);
