#pragma once
// The float DC blockers: the helper the loop units and the capture mode run
// on their return blocks, and the reset of the feeds' blocker states.

struct DcBlockState {
    float x1, y1;
};
// 64 floats in place, y = 0.99999344·x[n] - 0.99999344·x[n-1] + 0.9999891·y[n-1].
void DcBlock(float* block, DcBlockState* state);

// Zeroes the record, USB playback and Bluetooth blocker states (start-up).
void DcBlock_ResetStates(void);
