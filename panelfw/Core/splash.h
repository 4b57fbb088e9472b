#pragma once
// The start-up picture: a glowing double helix across both panels as one
// 640-pixel canvas with a logo on each, drawn into rows 68 to 172 by the
// task "Splash" until Splash_Stop.
#include <cstdint>

struct SplashImage {
    uint16_t width;
    uint16_t height;
    const uint8_t* pixels;  // RGB565, high byte first
};

constexpr uint32_t kSplashTop = 68;
constexpr uint32_t kSplashRows = 105;
constexpr uint32_t kSplashWidth = 320;

void Splash_Start(void);
// Returns once the frame pair being written has gone out and the task ended.
void Splash_Stop(void);
const SplashImage* Splash_GetImage0(void);
const SplashImage* Splash_GetImage1(void);
// The pulse at position q (0..1): 0.5 - 0.5 cos(2 pi q).
float Splash_Pulse(float q);
// Computes the shade mask (once, before rendering).
void Splash_InitMask(void);
// One panel's band at canvas offset o for helix phase a (radians) and pulse
// position q: 320 x 105 RGB565 pixels, high byte first.
void Splash_RenderFrame(uint32_t offset, const SplashImage* image, float a, float q, uint8_t* out);
// Frame pairs written since start (tests).
uint32_t Splash_Frames(void);
