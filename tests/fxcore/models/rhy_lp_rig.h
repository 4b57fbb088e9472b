#pragma once
// Drives the rhythm and looper period by period on one thread: each period
// runs the smoothing, both hook slots and the rhythm mixer on g_MainBuf, then
// one sequencer pass. Every frame is exact.
#include "common/app_event.h"
#include "support/board_fixture.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Raw s16 mono voice files of the rig's own, written under the board's voice folder.
void WriteVoice(const TestBoard& board, const std::string& name, const std::vector<int16_t>& samples);
// A voice of n samples of value v.
std::vector<int16_t> ConstVoice(uint32_t n, int16_t v);

class SeqRig {
public:
    // A board folder with voices for every id (constant samples), the event
    // queue, smoothing on, settings for the rhythm and looper, the sequencer
    // reset and its clock on the rig's frame counter.
    SeqRig();
    ~SeqRig();
    TestBoard& board() { return *board_; }
    // One period: input in (left, right), output out; then one sequencer pass.
    void Period(const float* inL = nullptr, const float* inR = nullptr, float* outL = nullptr,
                float* outR = nullptr);
    // n periods of silence (output discarded unless collected).
    void Run(uint32_t periods);
    uint32_t frames() const { return frames_; }
    // Events 19..22 sent since the last call, in order.
    std::vector<AppEvent> TakeEvents();
    // Output of the left channel collected while collecting is on.
    std::vector<float> left, right;
    bool collect = false;

private:
    std::unique_ptr<TestBoard> board_;
    uint32_t frames_ = 0;
};

// The rig's frame counter (the sequencer's clock in these tests).
uint32_t SeqRig_Frames(void);
