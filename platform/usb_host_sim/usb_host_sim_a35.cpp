// fxcore's side of the USB audio window in the panel's own time, for runs
// without fxcore ("a35audio start OUT.wav" | "a35audio stop"): every
// millisecond of the board's clock it takes 48 frames of ring A, as the
// codec's clock does, and puts 48 frames of a 1 kHz sine (-20 dB) into ring
// B. Stopped, it writes what it took to OUT.wav (32-bit stereo, 48 kHz) and
// answers the frames taken and the frames ring A was short of.
#include "common/formats/usb_audio_shm.h"
#include "platform/freertos/sim_kernel.h"
#include "platform/panel_board/panel_cmd.h"
#include "platform/shm_window/shm_window.h"
#include "platform/usb_host_sim/usb_host_sim.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFramesPerMs = 48;

struct A35 {
    bool on;
    uint64_t timer;
    std::string path;
    std::vector<int32_t> taken;
    // Frames of silence put into taken because ring A ran dry, counted in frames, not samples.
    uint64_t short_;
    // Counts the sine's frames across calls, so one block continues where the last one ended.
    uint64_t phase;
};
A35 s_A35;

// Null until the window is there and carries its magic. Millisecond asks again on each tick, so
// the window may appear after the start; until then a tick moves no audio.
UsbAudioShm* Window()
{
    auto* w = static_cast<UsbAudioShm*>(ShmWindow_At(static_cast<uint32_t>(kUsbAudioShmPhys)));
    return w && UsbAudioShm_Load(&w->magic) == kUsbAudioShmMagic ? w : nullptr;
}

void Millisecond(void*)
{
    if (!s_A35.on)
        return;
    UsbAudioShm* w = Window();
    const uint32_t flags = w ? UsbAudioShm_Load(&w->streamFlags) : 0;
    if (flags & kUsbAudioFlagRingA) {
        const uint32_t read = UsbAudioShm_Load(&w->ringA.read);
        // The indices run freely and are reduced only when a frame is addressed, so the unsigned
        // difference holds across a wrap: write 0x10 minus read 0xFFFFFFF0 is 32 frames.
        const uint32_t fill = UsbAudioShm_Load(&w->ringA.write) - read;
        const uint32_t n = fill < kFramesPerMs ? fill : kFramesPerMs;
        for (uint32_t i = 0; i < n; i++) {
            const int32_t* f = w->ringA.frames[(read + i) % kUsbAudioRingFrames];
            s_A35.taken.push_back(f[0]);
            s_A35.taken.push_back(f[1]);
        }
        // Zeros fill the rest of the millisecond, so the recording keeps pace with the clock: with
        // 30 frames waiting, 18 are missing and 36 samples are added.
        s_A35.taken.resize(s_A35.taken.size() + 2 * (kFramesPerMs - n), 0);
        s_A35.short_ += kFramesPerMs - n;
        // Stored only after the copy, since moving read gives those frames back to the writer.
        UsbAudioShm_Store(&w->ringA.read, read + n);
    }
    if (flags & kUsbAudioFlagRingB) {
        const uint32_t write = UsbAudioShm_Load(&w->ringB.write);
        // A block goes in whole or not at all. When ring B lacks room for 48 frames, phase stays
        // put too, so the sine has no jump in it later.
        if (write - UsbAudioShm_Load(&w->ringB.read) + kFramesPerMs <= kUsbAudioRingFrames) {
            for (uint32_t i = 0; i < kFramesPerMs; i++, s_A35.phase++) {
                const double v = 0.1 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(s_A35.phase) / 48000.0);
                int32_t* f = w->ringB.frames[(write + i) % kUsbAudioRingFrames];
                f[0] = f[1] = static_cast<int32_t>(v * 2147483647.0);
            }
            UsbAudioShm_Store(&w->ringB.write, write + kFramesPerMs);
        }
    }
    // Each timer fires once, so every tick sets the next one and keeps its handle for the stop
    // command to cancel.
    s_A35.timer = SimKernel_At(SimKernel_NowUs() + 1000, Millisecond, nullptr);
}

// Writes the low bytes of v, least significant first, as WAV headers need: 48000 in 4 bytes gives
// 80 BB 00 00.
void Put(FILE* f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        std::fputc(static_cast<int>(v >> (8 * i)) & 0xFF, f);
}

bool WriteWav(const std::string& path, const std::vector<int32_t>& s)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36.
    Put(f, 36 + bytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put(f, 16, 4);
    Put(f, 1, 2);
    Put(f, 2, 2);
    Put(f, 48000, 4);
    Put(f, 48000 * 8, 4);
    Put(f, 8, 2);
    Put(f, 32, 2);
    std::fwrite("data", 1, 4, f);
    Put(f, bytes, 4);
    std::fwrite(s.data(), 4, s.size(), f);
    return std::fclose(f) == 0;
}

int Command(const std::vector<std::string>& a, std::string* answer)
{
    if (a.size() == 3 && a[1] == "start" && !s_A35.on) {
        s_A35 = A35{};
        s_A35.on = true;
        s_A35.path = a[2];
        s_A35.timer = SimKernel_At(SimKernel_NowUs() + 1000, Millisecond, nullptr);
        *answer = "started";
        return 0;
    }
    if (a.size() == 2 && a[1] == "stop" && s_A35.on) {
        // Stopping holds even when the file cannot be written; the samples then stay only until
        // the next start clears them.
        s_A35.on = false;
        SimKernel_Cancel(s_A35.timer);
        if (!WriteWav(s_A35.path, s_A35.taken)) {
            *answer = "cannot write " + s_A35.path;
            return -1;
        }
        *answer = "frames " + std::to_string(s_A35.taken.size() / 2) + " short " + std::to_string(s_A35.short_);
        return 0;
    }
    *answer = "usage: a35audio start OUT.wav | a35audio stop";
    return -1;
}

}  // namespace

void UsbHostSim_RegisterA35Audio(void)
{
    PanelCmd_Register("a35audio", Command, "a35audio start OUT.wav | stop");
}
