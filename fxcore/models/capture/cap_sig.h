#pragma once
// The test signals that capture mode plays on the send output: mono floats at
// 48000 Hz in -1.0 .. 1.0, rendered from a sample position.
//   0 the loaded signal file, 1 a 1 kHz tone (10 s), 2 an exponential sweep
//   from 20 Hz (10 s), 3 the built-in 5 s test program of sweeps and noise.
// Modes 1 and 2 keep their phase between reads and start over at prepare;
// mode 3 depends on the position only.
#include <cstdint>

constexpr uint32_t kCapSigModes = 4;
constexpr uint32_t kCapSigProgramLength = 240000;

// The mode's length in samples; 0 for a mode above 3.
uint32_t CapSig_Length(uint32_t mode);
// Resets the mode's own state; nothing for a mode above 3.
void CapSig_Prepare(uint32_t mode);
// n samples from the position: the signal up to its end, then 0.0.
void CapSig_Read(uint32_t mode, uint32_t position, float* out, uint32_t n);
// Installs (or, with null, removes) mode 0's 16-bit samples.
void CapSig_SetFile(const int16_t* samples, uint32_t count);

// The noise generator's stateless hash.
uint32_t CapSig_Hash(uint32_t x);
