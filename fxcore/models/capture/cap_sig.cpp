// Test-signal generators of capture mode.
#include "fxcore/models/capture/cap_sig.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace {

// Produces the test signals of capture mode, one table row of length, prepare and render per mode.
// CapSig_Read clips the request to the mode's length, lets the row render that part and fills the
// rest with silence. The file and program modes compute each sample from its position, so they can
// be read in any order. The tone and sweep modes ignore the position and continue from stored
// phase, so they need CapSig_Prepare first and then consecutive reads.
struct CapSigOps {
    uint32_t (*length)(void);
    void (*prepare)(void);
    void (*render)(uint32_t position, float* out, uint32_t n);
};

struct CapSigSegment {
    uint32_t kind;  // 0 silence, 1 sweep, 2 noise
    uint32_t length;
    float amplitude;
};

constexpr uint32_t kSilence = 0, kSweep = 1, kNoise = 2;

// The segment lengths add up to 240000 samples, 5 seconds at 48000 Hz. The last entry has length 0
// and is passed over for each position.
const CapSigSegment kProgram[12] = {
    {kSilence, 4800, 0.0f},   {kSweep, 38400, 0.002f}, {kSilence, 9600, 0.0f},  {kSweep, 38400, 0.1f},
    {kSilence, 9600, 0.0f},   {kSweep, 38400, 0.5f},   {kSilence, 4800, 0.0f},  {kNoise, 24000, 0.001f},
    {kNoise, 24000, 0.01f},   {kNoise, 24000, 0.05f},  {kNoise, 24000, 0.2f},   {kSilence, 0, 0.0f},
};

// Mode 0's file; the count is 0 whenever the pointer is null.
std::atomic<const int16_t*> s_FileSamples{nullptr};
std::atomic<uint32_t> s_FileCount{0};

float s_TonePhase = 0.0f;
float s_SweepPhase = 0.0f;
float s_SweepFreq = 20.0f;
// Growth per sample, about 1.0000144; over the 480000 samples of the mode it takes the sweep from
// 20 Hz to about 20 kHz.
const float kSweepRatio = std::bit_cast<float>(0x3F800079u);

uint32_t FileLength(void)
{
    return s_FileCount.load(std::memory_order_acquire);
}

uint32_t ToneLength(void)
{
    return 480000;
}

uint32_t ProgramLength(void)
{
    return kCapSigProgramLength;
}

void NoPrepare(void) {}

void TonePrepare(void)
{
    s_TonePhase = 0.0f;
}

void SweepPrepare(void)
{
    s_SweepPhase = 0.0f;
    s_SweepFreq = 20.0f;
}

void FileRender(uint32_t position, float* out, uint32_t n)
{
    const int16_t* file = s_FileSamples.load(std::memory_order_acquire);
    // The factor is 1/32768, so -32768 becomes -1.0.
    for (uint32_t i = 0; i < n; ++i)
        out[i] = file ? static_cast<float>(file[position + i]) * 3.0517578e-5f : 0.0f;
}

void ToneRender(uint32_t, float* out, uint32_t n)
{
    float phase = s_TonePhase;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = std::sin(phase);
        // One step is 1/48 of a turn and the threshold is 47 steps. Taking 47 steps off lands
        // where adding one would, so a cycle lasts 48 samples, 1000 Hz at 48000.
        if (phase >= 6.1522856f)
            phase = phase - 6.1522856f;
        else
            phase = phase + 0.1308997f;
    }
    s_TonePhase = phase;
}

void SweepRender(uint32_t, float* out, uint32_t n)
{
    float phase = s_SweepPhase, freq = s_SweepFreq;
    for (uint32_t i = 0; i < n; ++i) {
        out[i] = std::sin(phase);
        // The factor is 2 pi / 48000, the phase step of 1 Hz. Even at the top of the sweep a step
        // is less than a full turn, so one subtraction is enough to wrap.
        phase = phase + freq * 0.0001308997f;
        freq = freq * kSweepRatio;
        if (phase >= 6.2831855f)
            phase -= 6.2831855f;
    }
    s_SweepPhase = phase;
    s_SweepFreq = freq;
}

float ProgramSample(uint32_t p)
{
    uint32_t start = 0;
    for (const CapSigSegment& seg : kProgram) {
        if (p >= start + seg.length) {
            start += seg.length;
            continue;
        }
        const uint32_t t = p - start;
        float v = 0.0f;
        if (seg.kind == kSweep) {
            const double T = static_cast<double>(seg.length) / 48000.0;
            // The exponent runs from 0 to ln 2000 over the segment, so the frequency climbs from
            // 10 Hz to 20000 Hz whatever the segment's length.
            const double phase = T * 8.266367501258683 * (std::exp(t * 0.00015835213457379338 / T) - 1.0);
            v = static_cast<float>(seg.amplitude * std::sin(phase));
        } else if (seg.kind == kNoise) {
            // Noise comes in Gaussian pairs: an even sample and the next odd one share both hashes
            // and take the cosine and the sine. Samples 6 and 7 both hash 44 and 45.
            const uint32_t e = t & ~1u;
            const uint32_t h1 = CapSig_Hash(e ^ 42u);
            const uint32_t h2 = CapSig_Hash((e + 1u) ^ 42u);
            // Adding 1 keeps u above 0, where the logarithm would be infinite; the largest u is 1.
            const float u = static_cast<float>((h1 >> 8) + 1u) * 5.9604645e-8f;  // 2^-24
            const float r = std::sqrt(-2.0f * std::log(u));
            const float angle = static_cast<float>(h2 >> 8) * 3.7450704e-7f;
            v = seg.amplitude * r * ((t & 1u) ? std::sin(angle) : std::cos(angle));
        }
        // The clamp matters for the loudest noise: r can reach about 5.77, which at amplitude 0.2
        // gives 1.15.
        return std::clamp(v, -1.0f, 1.0f);
    }
    return 0.0f;
}

void ProgramRender(uint32_t position, float* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = ProgramSample(position + i);
}

const CapSigOps kOps[kCapSigModes] = {
    {FileLength, NoPrepare, FileRender},
    {ToneLength, TonePrepare, ToneRender},
    {ToneLength, SweepPrepare, SweepRender},
    {ProgramLength, NoPrepare, ProgramRender},
};

}  // namespace

uint32_t CapSig_Hash(uint32_t x)
{
    // Each step can be undone, so different inputs give different hashes; 0 stays 0.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

uint32_t CapSig_Length(uint32_t mode)
{
    return mode < kCapSigModes ? kOps[mode].length() : 0;
}

void CapSig_Prepare(uint32_t mode)
{
    if (mode < kCapSigModes)
        kOps[mode].prepare();
}

void CapSig_Read(uint32_t mode, uint32_t position, float* out, uint32_t n)
{
    uint32_t done = 0;
    if (mode < kCapSigModes) {
        const uint32_t length = kOps[mode].length();
        if (position < length) {
            // Tone mode at position 479900 with n = 256 renders 100 samples and leaves 156 to the
            // zero fill.
            done = std::min(length - position, n);
            kOps[mode].render(position, out, done);
        }
    }
    std::fill(out + done, out + n, 0.0f);
}

// The samples are not copied, so the caller must keep them alive while mode 0 may read them.
void CapSig_SetFile(const int16_t* samples, uint32_t count)
{
    // Count first to 0, so a reader never pairs the new pointer with an old count.
    s_FileCount.store(0, std::memory_order_release);
    s_FileSamples.store(samples, std::memory_order_release);
    s_FileCount.store(samples ? count : 0, std::memory_order_release);
}
