#pragma once
// First-order sections, y = b0·x + b1·x1 + a1·y1, one sample at a time: the
// output stage's sections and the DC blockers of the feeds.
#include <bit>
#include <cstdint>

struct FirstOrder {
    float b0, b1, a1;
};
struct FirstOrderState {
    float x1, y1;
};

inline float FirstOrder_Run(const FirstOrder& c, FirstOrderState& s, float x)
{
    const float y = c.b0 * x + c.b1 * s.x1 + c.a1 * s.y1;
    s.x1 = x;
    s.y1 = y;
    return y;
}

// The DC blocker of the record, USB playback and Bluetooth feeds (b0
// 0.99999344, b1 -0.99999344, a1 0.99998689), also the output's third section.
constexpr FirstOrder kFirstOrderDc = {std::bit_cast<float>(0x3F7FFF92u), std::bit_cast<float>(0xBF7FFF92u),
                                      std::bit_cast<float>(0x3F7FFF24u)};
