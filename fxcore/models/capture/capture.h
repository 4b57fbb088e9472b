#pragma once
// Amp capture mode: the send output plays a test signal into an external
// amplifier, the return input is recorded, heard on the main outputs and
// metered, and the recording is written as CaptureRecord.wav. While the mode
// runs, the audio thread runs Capture_ProcessBlock instead of the chain.
// The events 11..18 of the control app run on the thread "Main".
#include <cstddef>
#include <cstdint>

// Report callbacks: progress(phase, percent), result(phase, failed 0/1),
// level(0, peak as float bits). Phases: 0 load, 1 record, 2 save.
struct CaptureCallbacks {
    void (*progress)(uint32_t phase, uint32_t percent);
    void (*result)(uint32_t phase, uint32_t failed);
    void (*level)(uint32_t zero, uint32_t peak_bits);
};

// Events (thread "Main").
void Capture_Enter(void);                  // 11
void Capture_Exit(uint32_t sendOn);        // 12: output 2 then fades in if sendOn (the
                                           // patch's send mask holds a unit), else out
void Capture_Clear(void);                  // 13
void Capture_OnLoadSignal(void);           // 14, the stored URL
void Capture_Replay(uint32_t loop);        // 15: 0 stop, else loop the test program
void Capture_OnLevel(uint32_t level);      // 16: 0..100
void Capture_StartRecord(void);            // 17
void Capture_SaveRecording(void);          // 18

// At most 255 characters are kept; null empties it.
void Capture_SetSignalUrl(const char* url);
// All three set, or null clears them.
void Capture_SetCallbacks(const CaptureCallbacks* table);
// Creates "/usr/local/R382/capture/" (0775); an existing folder is fine.
void Capture_MakeDir(void);

uint32_t Capture_IsActive(void);
void Capture_SetActive(uint32_t on);
uint32_t Capture_IsModeOn(void);
// One 64-sample audio period in capture mode (audio thread; no lock, no allocation).
void Capture_ProcessBlock(void);

// Level law: 0 -> -30 dB, 50 -> unity, 100 (and above) -> +30 dB.
float Capture_GetLevelGain(uint32_t level);
void Capture_SetLevel(uint32_t level);  // ramps over 768 samples, no wait

// Playback control ("Main").
void Capture_StartPlay(uint32_t mode, uint32_t record);
void Capture_StopPlay(void);
void Capture_WaitPeriods(uint32_t n);

// File operations; 0 or a code. progress(done bytes, total bytes) after each piece.
typedef void (*CaptureFileProgress)(uint32_t done, uint32_t total);
// 1 bad URL, 2 missing or unopenable, 3 bad size, 4 read failure.
int LoadSignal(const char* url, uint8_t* buffer, std::size_t capacity, std::size_t* size_out,
               CaptureFileProgress progress);
// 2 open, 3 nothing to write, 5 no space, 6 write failure.
int PutRecording(const int16_t* samples, std::size_t count, CaptureFileProgress progress);
