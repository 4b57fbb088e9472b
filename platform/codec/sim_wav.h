#pragma once
// WAV files of the simulated codec: the input that the guitar jack hears
// (48000 Hz, 16, 24 or 32-bit integer PCM, mono or stereo) and the recorded
// outputs (stereo, 48000 Hz, 32-bit PCM).
#include <cstddef>
#include <cstdint>

struct SimWavIn {
    int fd = -1;
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint64_t frames = 0;     // frames in the data chunk
    uint64_t framesRead = 0;
};

// Opens and checks an input file. Returns 0, or -1 with the reason (one line,
// no file name) in why.
int SimWav_Open(SimWavIn* in, const char* path, char* why, std::size_t whySize);
// Reads up to n frames as mono samples (a stereo file is mixed), full scale
// ±1.0. Returns the number read; 0 at the end of the data.
std::size_t SimWav_ReadMono(SimWavIn* in, double* out, std::size_t n);
// Reads up to n frames as interleaved stereo S32 frames, the samples as they
// stand in the file, in the upper bits (a mono file gives both channels).
// Returns the number read; 0 at the end of the data.
std::size_t SimWav_ReadStereo(SimWavIn* in, int32_t* out, std::size_t n);
void SimWav_Close(SimWavIn* in);

// A growing output file whose header is kept valid after every append, so
// the file is complete whenever the writer stops.
struct SimWavOut {
    int fd = -1;
    uint64_t frames = 0;
};
int SimWav_Create(SimWavOut* out, const char* path);  // 0 or -1
// Appends interleaved stereo S32 frames. 0 or -1.
int SimWav_Append(SimWavOut* out, const int32_t* frames, std::size_t n);
void SimWav_Finish(SimWavOut* out);
