/*
 * Draws an animated double helix with a logo on each of two panels until told to stop.
 * Splash_Start prepares the panels and the mask, then starts a task that renders and sends one
 * frame per panel in turn. Each frame is built in a shared RGB buffer: rungs, dots, darkening
 * mask, logo, then conversion to 16-bit pixels. Because the work and output buffers are shared,
 * only one render may run at a time. Splash_Stop sets a flag and waits for the task to finish its
 * round.
 */
#include "panelfw/Core/splash.h"

#include "panelfw/Core/backlight.h"
#include "panelfw/Core/lcd.h"
#include "panelfw/Core/os.h"

#include <cmath>
#include <cstring>

namespace {

#include "panelfw/Core/splash/splash_logos.inc"

const SplashImage kImages[2] = {{219, 33, kSplashLogo0}, {267, 31, kSplashLogo1}};
constexpr float kTwoPi = 6.28318530718f;
constexpr int kMid = 120;  // screen row of the helix axis

struct Rgb {
    uint8_t r, g, b;
};
// Holds only the band of rows from kSplashTop, so screen rows have kSplashTop subtracted before
// indexing.
Rgb s_Work[kSplashRows][kSplashWidth];
alignas(32) uint8_t s_Out[kSplashRows * kSplashWidth * 2];
// Brightness factor in 256ths; 255 is treated as leave unchanged.
uint8_t s_Mask[kSplashRows][kSplashWidth];

// stop is polled by the task once per round, and done is given by the task as it ends. frames
// counts rounds, each covering both panels.
struct SplashState {
    volatile uint8_t stop;
    SemaphoreHandle_t done;
    TaskHandle_t task;
    uint32_t frames;
};
SplashState s_Splash;

// Adds light with a ceiling: 200 + 100 gives 255 instead of wrapping to 44. A negative amount
// counts as 0.
uint8_t Add(uint8_t a, int v)
{
    const int s = a + (v > 0 ? v : 0);
    return static_cast<uint8_t>(s > 255 ? 255 : s);
}

bool InBand(int y)
{
    return y >= static_cast<int>(kSplashTop) && y < static_cast<int>(kSplashTop + kSplashRows);
}

// Adds a glowing dot at x, y. Depth d runs from 0 at the back to 1 in front and sets size and
// colour: d = 1 gives radius 13 and core radius 3, d = 0 gives 8 and 1. p blends between two
// colour sets.
void Dot(int x, int y, float d, float p)
{
    int R = static_cast<int>(8 + 5 * d);
    if (R < 3)
        R = 3;
    const int c = static_cast<int>(1 + 2 * d);
    auto lerp = [p](float a, float b) { return a + (b - a) * p; };
    const float red = static_cast<float>(static_cast<int>(lerp(20 + 60 * d, 185 + 40 * d)));
    const float green = static_cast<float>(static_cast<int>(lerp((70 + 120 * d) / 2, 215 + 30 * d)));
    const float blue = static_cast<float>(static_cast<int>(lerp(225 + 30 * d, 255)));
    const int r2 = R * R;
    for (int j = -R; j <= R; j++) {
        const int yy = y + j;
        if (!InBand(yy))
            continue;
        for (int i = -R; i <= R; i++) {
            const int xx = x + i;
            const int dd = i * i + j * j;
            if (dd > r2 || xx < 0 || xx >= static_cast<int>(kSplashWidth))
                continue;
            // e falls from 1 in the centre to 0 at the rim. The centre gets 0.6 + 0.9 = 1.5 times
            // the colour, so Add's ceiling turns it nearly white.
            const float e = 1.0f - static_cast<float>(dd) / static_cast<float>(r2);
            float f = e * e * 0.6f;
            if (dd <= c * c)
                f += 0.9f;
            Rgb& w = s_Work[yy - kSplashTop][xx];
            w.r = Add(w.r, static_cast<int>(red * f));
            w.g = Add(w.g, static_cast<int>(green * f));
            w.b = Add(w.b, static_cast<int>(blue * f));
        }
    }
}

void SplashTask(void*)
{
    bool first = true;
    do {
        const uint32_t t = OS_GetTick();
        // One turn takes 6000 ticks and one colour pulse 4000. At tick 1500 the angle is a quarter
        // turn, about 1.57. Both panels use the same values, so the helix joins up across them.
        const float a = static_cast<float>(t % 6000) * kTwoPi / 6000.0f;
        const float q = static_cast<float>(t % 4000) / 4000.0f;
        Splash_RenderFrame(0, &kImages[0], a, q, s_Out);
        Lcd_DrawArea0(0, kSplashWidth - 1, kSplashTop, kSplashTop + kSplashRows - 1, s_Out);
        Splash_RenderFrame(kSplashWidth, &kImages[1], a, q, s_Out);
        Lcd_DrawArea1(0, kSplashWidth - 1, kSplashTop, kSplashTop + kSplashRows - 1, s_Out);
        __atomic_fetch_add(&s_Splash.frames, 1u, __ATOMIC_RELAXED);
        // The backlight comes on only after both panels have received a picture, so their earlier
        // contents are not lit up.
        if (first) {
            Backlight_Full();
            first = false;
        }
        OS_Sleep(2);
    } while (!s_Splash.stop);
    // Given before the delete, because a task that deletes itself does not return from that call.
    OS_SemGive(s_Splash.done);
    vTaskDelete(nullptr);
}

}  // namespace

// A smooth swing: 0 at q = 0, 1 at q = 0.5 and back to 0 at q = 1, so the cycle repeats without a
// jump.
float Splash_Pulse(float q)
{
    return 0.5f - 0.5f * std::cos(kTwoPi * q);
}

// Fills an ellipse that darkens towards the middle, where d = 0 gives 64, about a quarter of full
// brightness. From d = 1 outwards it is 255. The loops write 105 rows of 320 columns, so the
// band's size constants must agree with them.
void Splash_InitMask(void)
{
    for (int r = -52; r <= 52; r++) {
        for (int c = -160; c <= 159; c++) {
            const double dr = r / 62.0, dc = c / 172.0;
            const double d = dr * dr + dc * dc;
            s_Mask[r + 52][c + 160] =
                d >= 1 ? 255 : static_cast<uint8_t>(static_cast<unsigned>(0.5 + 255 * (1 - 0.75 * (1 - d))));
        }
    }
}

// The helix lies on one strip that spans both panels; offset is the strip column at this panel's
// left edge. out must hold two bytes for each pixel of the band.
void Splash_RenderFrame(uint32_t offset, const SplashImage* image, float a, float q, uint8_t* out)
{
    std::memset(s_Work, 0, sizeof s_Work);
    const float p = Splash_Pulse(q);
    const int o = static_cast<int>(offset);
    for (int g = 0; g < 648; g += 24) {
        const int u = g - o;
        if (u < 0 || u >= static_cast<int>(kSplashWidth))
            continue;
        // The wave repeats every 256 columns, and subtracting a makes it travel as time passes.
        const float th = static_cast<float>(g) * kTwoPi / 256.0f - a;
        const int s = static_cast<int>(36 * std::sin(th));
        // Rung brightness runs from 0.06 at the back to 0.3 in front.
        const float k = ((0.5f * std::cos(th) + 0.5f) * 0.8f + 0.2f) * 0.3f;
        const int dr = static_cast<int>(k * (145 * p + 40));
        const int dg = static_cast<int>(k * (160 * p + 55));
        const int db = static_cast<int>(k * 255);
        const int half = s < 0 ? -s : s;
        for (int y = kMid - half; y <= kMid + half; y++) {
            if (!InBand(y))
                continue;
            Rgb& w = s_Work[y - kSplashTop][u];
            w.r = Add(w.r, dr);
            w.g = Add(w.g, dg);
            w.b = Add(w.b, db);
        }
    }
    for (int g = 0; g < 648; g += 12) {
        const int u = g - o;
        // Wider than the screen, so a dot centred just outside still shows its edge; the largest
        // radius is 13. Near the joint the same dot is drawn on both panels.
        if (u < -20 || u >= 341)
            continue;
        const float th = static_cast<float>(g) * kTwoPi / 256.0f - a;
        const int s = static_cast<int>(36 * std::sin(th));
        const float d = 0.5f + 0.5f * std::cos(th);
        // The two strands mirror each other about the axis.
        Dot(u, kMid + s, d, p);
        Dot(u, kMid - s, d, p);
    }
    // Darkens the helix before the logo is added, so the logo keeps its full brightness. With a
    // mask of 64, a value of 200 becomes 50.
    for (uint32_t r = 0; r < kSplashRows; r++) {
        for (uint32_t c = 0; c < kSplashWidth; c++) {
            const uint8_t m = s_Mask[r][c];
            if (m == 255)
                continue;
            Rgb& w = s_Work[r][c];
            w.r = static_cast<uint8_t>(w.r * m >> 8);
            w.g = static_cast<uint8_t>(w.g * m >> 8);
            w.b = static_cast<uint8_t>(w.b * m >> 8);
        }
    }
    if (image && image->pixels) {
        const int x0 = (static_cast<int>(kSplashWidth) - image->width) / 2;
        // Centred on the full 240 rows, not on the band: a height of 33 starts at row 103.
        const int y0 = (240 - image->height) / 2;
        for (int iy = 0; iy < image->height; iy++) {
            const int y = y0 + iy;
            if (!InBand(y))
                continue;
            for (int ix = 0; ix < image->width; ix++) {
                const int x = x0 + ix;
                if (x < 0 || x >= static_cast<int>(kSplashWidth))
                    continue;
                const uint8_t* px = image->pixels + 2 * (iy * image->width + ix);
                // Logo pixels are 5-6-5 colour with the high byte first. A value of 0 is
                // transparent, and others are added to the background.
                const uint16_t v = static_cast<uint16_t>(px[0] << 8 | px[1]);
                if (!v)
                    continue;
                Rgb& w = s_Work[y - kSplashTop][x];
                w.r = Add(w.r, (v >> 11) * 8);
                w.g = Add(w.g, ((v >> 5) & 0x3F) << 2);
                w.b = Add(w.b, (v & 0x1F) * 8);
            }
        }
    }
    uint8_t* o8 = out;
    for (uint32_t r = 0; r < kSplashRows; r++) {
        for (uint32_t c = 0; c < kSplashWidth; c++) {
            const Rgb& w = s_Work[r][c];
            // Packs back to 5-6-5, high byte first: red 248 alone becomes 0xF800, sent as F8 then
            // 00.
            const uint16_t v = static_cast<uint16_t>((w.r >> 3) << 11 | (w.g >> 2) << 5 | (w.b >> 3));
            *o8++ = static_cast<uint8_t>(v >> 8);
            *o8++ = static_cast<uint8_t>(v);
        }
    }
}

// The mask and the semaphore must exist before the task is created, as it uses both.
void Splash_Start(void)
{
    Lcd_InitPanels();
    Splash_InitMask();
    OS_SemCreate(&s_Splash.done, 0);
    s_Splash.stop = 0;
    s_Splash.frames = 0;
    OS_TaskCreate(SplashTask, "Splash", 8192, nullptr, 14, &s_Splash.task);
}

// Blocks until the current round has been drawn, after which the buffers are no longer in use.
// Call it once for each Splash_Start, since the task gives done a single time.
void Splash_Stop(void)
{
    s_Splash.stop = 1;
    OS_SemTake(s_Splash.done, kOsWaitForever);
    s_Splash.task = nullptr;
}

const SplashImage* Splash_GetImage0(void)
{
    return &kImages[0];
}

const SplashImage* Splash_GetImage1(void)
{
    return &kImages[1];
}

// Atomic, so it can be read from another task while the splash is running.
uint32_t Splash_Frames(void)
{
    return __atomic_load_n(&s_Splash.frames, __ATOMIC_RELAXED);
}
